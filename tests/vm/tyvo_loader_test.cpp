#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "vm/tyvo_function_table.h"
#include "vm/tyvo_loader.h"
#include "vm_test_support.h"

namespace {

using vm_test::LogCapture;

class TyvoLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Instance().Clear();
    vm_test::ReportSpool::Instance().Clear();
  }
};

size_t FetchedSlots(const ovm::TyvoFunctionTable& table) {
  size_t fetched = 0;
#define PIVORA_COUNT_SLOT(result, name, params) fetched += table.name != nullptr ? 1 : 0;
  TYVO_EXPORTS(PIVORA_COUNT_SLOT)
#undef PIVORA_COUNT_SLOT
  return fetched;
}

TEST_F(TyvoLoaderTest, LoadsEveryExportWithOrWithoutTrailingSeparator) {
  std::wstring dir = vm_test::ExecutableDirectory();
  ASSERT_EQ(dir.back(), L'\\');
  ASSERT_TRUE(ovm::LoadTyvo(dir.c_str()));
  const ovm::TyvoFunctionTable& table = ovm::GetTyvoFunctionTable();
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount);
  EXPECT_EQ(table.module_handle, GetModuleHandleW((dir + L"tyvo.dll").c_str()));
  EXPECT_EQ(reinterpret_cast<void*>(table.TyvoSetPipePort),
            reinterpret_cast<void*>(GetProcAddress(table.module_handle, "TyvoSetPipePort")));

  dir.pop_back();
  EXPECT_TRUE(ovm::LoadTyvo(dir.c_str()));
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount);
  EXPECT_TRUE(LogCapture::Instance().Lines().empty());
}

TEST_F(TyvoLoaderTest, MissingLibraryNamesTheFullPathTried) {
  const std::wstring dir = vm_test::MakeTempDirectory(L"no_tyvo");
  for (const std::wstring& given : {dir, dir.substr(0, dir.size() - 1)}) {
    LogCapture::Instance().Clear();
    EXPECT_FALSE(ovm::LoadTyvo(given.c_str()));
    EXPECT_EQ(ovm::GetTyvoFunctionTable().module_handle, nullptr);
    EXPECT_TRUE(LogCapture::Instance().Has(LogLevel::kError,
                                           "Failed to load tyvo.dll from: " + vm_test::Utf8(dir) + "tyvo.dll"))
        << testing::PrintToString(LogCapture::Instance().Texts());
  }
}

TEST_F(TyvoLoaderTest, LibraryWithoutTheLastExportIsRefusedAfterTheOthers) {
  const std::wstring dir = vm_test::ExecutableDirectory() + L"variants\\tyvo_no_setpipeport";
  EXPECT_FALSE(ovm::LoadTyvo(dir.c_str()));
  const ovm::TyvoFunctionTable& table = ovm::GetTyvoFunctionTable();
  EXPECT_NE(table.module_handle, nullptr);
  EXPECT_EQ(table.TyvoSetPipePort, nullptr);
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount - 1);
  EXPECT_EQ(LogCapture::Instance().Texts(),
            std::vector<std::string>{"Failed to retrieve proc address from tyvo: TyvoSetPipePort"});
  EXPECT_EQ(LogCapture::Instance().Lines().at(0).level, LogLevel::kError);
}

TEST_F(TyvoLoaderTest, LibraryLogLevelsMapToOurs) {
  const std::pair<uint32_t, LogLevel> table[] = {
      {0, LogLevel::kDebug},   {1, LogLevel::kError}, {2, LogLevel::kWarning}, {3, LogLevel::kInfo},
      {4, LogLevel::kDebug},   {7, LogLevel::kDebug}, {0xFFFFFFFF, LogLevel::kDebug},
  };
  for (const auto& [level, expected] : table) {
    LogCapture::Instance().Clear();
    ovm::OnTyvoLog(level, L"vm#1 {started} \u00e9");
    ASSERT_EQ(LogCapture::Instance().Lines().size(), 1u) << level;
    EXPECT_EQ(LogCapture::Instance().Lines()[0].level, expected) << level;
    EXPECT_EQ(LogCapture::Instance().Lines()[0].text, "vm#1 {started} \xC3\xA9");
  }
  LogCapture::Instance().Clear();
  ovm::OnTyvoLog(3, nullptr);
  EXPECT_EQ(LogCapture::Instance().Texts(), std::vector<std::string>{""});
}

TEST_F(TyvoLoaderTest, ReportsAreSentThenLogged) {
  ovm::OnTyvoReport(0, L"");
  ovm::OnTyvoReport(4294967295u, L"{\"vm\":\"vm#1\"} \u65e5");
  const auto events = vm_test::ReportSpool::Instance().Events("tyvo_report");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::map<std::string, std::string>{{"code", "0"}, {"reports", ""}}));
  EXPECT_EQ(events[1], (std::map<std::string, std::string>{{"code", "4294967295"},
                                                           {"reports", "{\"vm\":\"vm#1\"} \xE6\x97\xA5"}}));
  EXPECT_TRUE(LogCapture::Instance().Has(LogLevel::kInfo, "Report code: 0, "));
  EXPECT_TRUE(LogCapture::Instance().Has(LogLevel::kInfo, "Report code: 4294967295, {\"vm\":\"vm#1\"} \xE6\x97\xA5"));
}

// The library's own callback thread: a failed call is logged back at
// warning level through OnTyvoLog.
TEST_F(TyvoLoaderTest, CallbacksRegisteredWithTheLibraryReachTheLog) {
  ASSERT_TRUE(vm_test::PrepareTyvo());
  const ovm::TyvoFunctionTable& tyvo = ovm::GetTyvoFunctionTable();
  ASSERT_EQ(tyvo.TyvoRegisterLogFn(&ovm::OnTyvoLog), 0);
  ASSERT_EQ(tyvo.TyvoRegisterReportFn(&ovm::OnTyvoReport), 0);
  tyvo.TyvoSetLoggerLevel(3);
  LogCapture::Instance().Clear();
  EXPECT_NE(tyvo.TyvoFreeHcsVmConf(nullptr), 0);
  for (int i = 0; i < 100 && LogCapture::Instance().Lines().empty(); ++i) Sleep(20);
  const auto lines = LogCapture::Instance().Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, LogLevel::kWarning);
  EXPECT_NE(lines[0].text.find("TyvoFreeHcsVmConf"), std::string::npos) << lines[0].text;
}

}  // namespace
