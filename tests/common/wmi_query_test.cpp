#include "common/wmi_query.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/win/com_scope.h"
#include "corelib/process.h"

namespace {

// Wine's WMI answers ROOT\CIMV2; its processes include this one.
TEST(WmiQuery, TextsOfEveryObject) {
  const std::wstring exe = base::process::GetCurrentExeName();
  // Twice: COM's process-wide security is set by the first query, and the
  // second goes on all the same.
  for (int run = 0; run < 2; ++run) {
    std::vector<std::wstring> names{L"before"};
    ASSERT_TRUE(wmi::QueryTexts(L"ROOT\\CIMV2", L"SELECT * FROM Win32_Process", L"Name", names))
        << run;
    EXPECT_EQ(names.front(), L"before");
    EXPECT_NE(std::find(names.begin(), names.end(), exe), names.end()) << run;
  }
}

struct QueryCase {
  const char* label;
  const wchar_t* wmi_namespace;
  const wchar_t* query;
  const wchar_t* property;
  bool ran;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

class WmiQueryWithoutTexts : public testing::TestWithParam<QueryCase> {};

TEST_P(WmiQueryWithoutTexts, RanOrNotAndAddsNothing) {
  const QueryCase& c = GetParam();
  std::vector<std::wstring> texts{L"kept"};
  EXPECT_EQ(wmi::QueryTexts(c.wmi_namespace, c.query, c.property, texts), c.ran);
  EXPECT_EQ(texts, std::vector<std::wstring>{L"kept"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WmiQueryWithoutTexts,
    testing::Values(
        QueryCase{"nothing_found", L"ROOT\\CIMV2",
                  L"SELECT * FROM Win32_Process WHERE Name = 'no-such-process.exe'", L"Name", true},
        QueryCase{"no_such_property", L"ROOT\\CIMV2", L"SELECT * FROM Win32_Process",
                  L"NoSuchProperty", true},
        QueryCase{"not_a_text", L"ROOT\\CIMV2", L"SELECT * FROM Win32_Process", L"ProcessId", true},
        QueryCase{"missing_namespace", L"ROOT\\NoSuchNamespace", L"SELECT * FROM Win32_Process",
                  L"Name", false}));

// COM in the caller's thread is a single-threaded apartment: the query
// needs the multithreaded one and gives up at once.
TEST(WmiQuery, ThreadInAnotherApartmentGivesUp) {
  bool ran = true;
  std::vector<std::wstring> texts;
  std::thread([&] {
    const win::ComScope sta(COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(sta.Succeeded());
    ran = wmi::QueryTexts(L"ROOT\\CIMV2", L"SELECT * FROM Win32_Process", L"Name", texts);
  }).join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(texts.empty());
}

}  // namespace
