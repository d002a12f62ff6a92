// The device-id SDK stand-in's exports, called directly: its argument
// checks and the id it derives from the start-up parameters. Each case runs
// in a process of its own, so the library starts unstarted.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/win/module_export.h"
#include "test_support/bin_dir.h"
#include "winutil/unique_handle.h"

namespace {

using StartFn = int32_t (*)(const char*, int32_t, const char*, const char*, const char*, bool);
using IdFn = int32_t (*)(const char*, char*, int32_t);

constexpr char kKey[] = "ABCDEFGH12345678";

class IlventTest : public testing::Test {
 protected:
  IlventTest() : library_(LoadLibraryW(test_support::BinPath(L"ilvent.dll").c_str())) {
    start_ = win::GetExport<StartFn>(library_.get(), "a1");
    id_ = win::GetExport<IdFn>(library_.get(), "b");
  }
  // The id "b" gives, or its answer as text when it refuses.
  std::string Id(const char* key = kKey, int32_t size = 70) {
    char buffer[70] = {};
    const int32_t result = id_(key, buffer, size);
    return result == 0 ? std::string(buffer) : "error " + std::to_string(result);
  }

  winutil::UniqueModule library_;
  StartFn start_ = nullptr;
  IdFn id_ = nullptr;
};

TEST_F(IlventTest, RefusesWhatItCannotUse) {
  ASSERT_NE(start_, nullptr);
  ASSERT_NE(id_, nullptr);
  EXPECT_EQ(Id(), "error 5");  // not started
  EXPECT_EQ(start_("abcdefgh12345678", 0, "", "", "", true), 1);
  EXPECT_EQ(start_("ABCDEFGH1234567", 0, "", "", "", true), 1);
  EXPECT_EQ(start_(nullptr, 0, "", "", "", true), 1);
  EXPECT_EQ(start_(kKey, 1, "", "", "", true), 2);
  EXPECT_EQ(start_(kKey, 0, "x", "", "", true), 2);
  EXPECT_EQ(start_(kKey, 0, "", "", nullptr, true), 0);
  EXPECT_EQ(start_(kKey, 0, "", "{\"GUID\":1}", "", true), 3);
  EXPECT_EQ(start_(kKey, 0, "", "not json", "", true), 3);
  EXPECT_EQ(Id("ZZZZZZZZZZZZZZZZ"), "error 1");
  EXPECT_EQ(Id(kKey, 36), "error 2");
}

TEST_F(IlventTest, TheIdFollowsTheStartUpParameters) {
  ASSERT_NE(start_, nullptr);
  ASSERT_EQ(start_(kKey, 0, "", "{\"GUID\":\"a\"}", "", true), 0);
  const std::string first = Id();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_EQ(Id(), first);
  ASSERT_EQ(start_(kKey, 0, "", "{\"GUID\":\"b\"}", "", true), 0);
  EXPECT_NE(Id(), first);
  ASSERT_EQ(start_(kKey, 0, "", "{\"GUID\":\"a\"}", "", false), 0);
  EXPECT_EQ(Id(), first);
}

}  // namespace
