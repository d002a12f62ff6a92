/*
 * Checks how tyvo.dll is loaded and how its callbacks reach the program's log and report spool.
 * The first tests give LoadTyvo a good folder, one without the library and one whose library lacks
 * an export, then read the function table. The later ones call OnTyvoLog and OnTyvoReport
 * directly, and the last registers them with the loaded library and waits for a line. Table, log
 * and spool outlive a single test, so each test relies only on what it loads or clears itself.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "report_spool.h"
#include "test_support/bin_dir.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "test_support/wait.h"
#include "vm/tyvo_function_table.h"
#include "vm/tyvo_loader.h"
#include "vm_test_support.h"

namespace {

class TyvoLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_test::Logs().Clear();
    vm_test::ReportSpool::Instance().Clear();
  }
};

// Counts the filled slots by expanding the export list once more, so an export added to
// TYVO_EXPORTS is counted without a change here.
size_t FetchedSlots(const ovm::TyvoFunctionTable& table) {
  size_t fetched = 0;
#define PIVORA_COUNT_SLOT(result, name, params) fetched += table.name != nullptr ? 1 : 0;
  TYVO_EXPORTS(PIVORA_COUNT_SLOT)
#undef PIVORA_COUNT_SLOT
  return fetched;
}

TEST_F(TyvoLoaderTest, LoadsEveryExportWithOrWithoutTrailingSeparator) {
  std::wstring dir = test_support::BinDir() + L"\\";
  ASSERT_EQ(dir.back(), L'\\');
  ASSERT_TRUE(ovm::LoadTyvo(dir.c_str()));
  const ovm::TyvoFunctionTable& table = ovm::GetTyvoFunctionTable();
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount);
  EXPECT_EQ(table.module_handle, GetModuleHandleW((dir + L"tyvo.dll").c_str()));
  EXPECT_EQ(reinterpret_cast<void*>(table.TyvoSetPipePort),
            reinterpret_cast<void*>(GetProcAddress(table.module_handle, "TyvoSetPipePort")));

  // The same folder without its last backslash must work too. `table` is a reference, so it shows
  // the state after this second load.
  dir.pop_back();
  EXPECT_TRUE(ovm::LoadTyvo(dir.c_str()));
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount);
  EXPECT_TRUE(vm_test::Logs().Lines().empty());
}

TEST_F(TyvoLoaderTest, MissingLibraryNamesTheFullPathTried) {
  const std::wstring dir = test_support::TempDirUntilExit(L"no_tyvo").Path() + L"\\";
  for (const std::wstring& given : {dir, dir.substr(0, dir.size() - 1)}) {
    vm_test::Logs().Clear();
    EXPECT_FALSE(ovm::LoadTyvo(given.c_str()));
    // The handle must read null after a failed load, even if an earlier test in this process had
    // filled the table.
    EXPECT_EQ(ovm::GetTyvoFunctionTable().module_handle, nullptr);
    EXPECT_TRUE(vm_test::Logs().Has(spdlog::level::err, "Failed to load tyvo.dll from: " +
                                                            test_support::Utf8(dir) + "tyvo.dll"))
        << testing::PrintToString(vm_test::Logs().Texts());
  }
}

TEST_F(TyvoLoaderTest, LibraryWithoutTheLastExportIsRefusedAfterTheOthers) {
  const std::wstring dir = test_support::BinPath(L"variants\\tyvo_no_setpipeport");
  EXPECT_FALSE(ovm::LoadTyvo(dir.c_str()));
  const ovm::TyvoFunctionTable& table = ovm::GetTyvoFunctionTable();
  EXPECT_NE(table.module_handle, nullptr);
  EXPECT_EQ(table.TyvoSetPipePort, nullptr);
  // One slot short of the full count shows that the other exports were still fetched and kept
  // although the load as a whole is refused.
  EXPECT_EQ(FetchedSlots(table), kTyvoExportCount - 1);
  EXPECT_EQ(vm_test::Logs().Texts(),
            std::vector<std::string>{"Failed to retrieve proc address from tyvo: TyvoSetPipePort"});
  EXPECT_EQ(vm_test::Logs().Lines().at(0).level, spdlog::level::err);
}

TEST_F(TyvoLoaderTest, LibraryLogLevelsMapToOurs) {
  const std::pair<uint32_t, spdlog::level::level_enum> table[] = {
      {0, spdlog::level::debug},          {1, spdlog::level::err},   {2, spdlog::level::warn},
      {3, spdlog::level::info},           {4, spdlog::level::debug}, {7, spdlog::level::debug},
      {0xFFFFFFFF, spdlog::level::debug},
  };
  for (const auto& [level, expected] : table) {
    vm_test::Logs().Clear();
    // The braces check that the library's text is not taken as a format string, and the accented
    // letter that UTF-16 becomes UTF-8: U+00E9 turns into the two bytes C3 A9.
    ovm::OnTyvoLog(level, L"vm#1 {started} \u00e9");
    ASSERT_EQ(vm_test::Logs().Lines().size(), 1u) << level;
    EXPECT_EQ(vm_test::Logs().Lines()[0].level, expected) << level;
    EXPECT_EQ(vm_test::Logs().Lines()[0].text, "vm#1 {started} \xC3\xA9");
  }
  vm_test::Logs().Clear();
  // A null text must give one empty line, not a crash or no line at all.
  ovm::OnTyvoLog(3, nullptr);
  EXPECT_EQ(vm_test::Logs().Texts(), std::vector<std::string>{""});
}

TEST_F(TyvoLoaderTest, ReportsAreSentThenLogged) {
  ovm::OnTyvoReport(0, L"");
  // 4294967295 is the largest 32-bit unsigned value; it must appear as such and not as -1.
  ovm::OnTyvoReport(4294967295u, L"{\"vm\":\"vm#1\"} \u65e5");
  const auto events = vm_test::ReportSpool::Instance().Events("tyvo_report");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::map<std::string, std::string>{{"code", "0"}, {"reports", ""}}));
  EXPECT_EQ(events[1], (std::map<std::string, std::string>{
                           {"code", "4294967295"}, {"reports", "{\"vm\":\"vm#1\"} \xE6\x97\xA5"}}));
  EXPECT_TRUE(vm_test::Logs().Has(spdlog::level::info, "Report code: 0, "));
  EXPECT_TRUE(vm_test::Logs().Has(spdlog::level::info,
                                  "Report code: 4294967295, {\"vm\":\"vm#1\"} \xE6\x97\xA5"));
}

// The library's own callback thread: a failed call is logged back at
// warning level through OnTyvoLog.
TEST_F(TyvoLoaderTest, CallbacksRegisteredWithTheLibraryReachTheLog) {
  ASSERT_TRUE(vm_test::PrepareTyvo());
  const ovm::TyvoFunctionTable& tyvo = ovm::GetTyvoFunctionTable();
  ASSERT_EQ(tyvo.TyvoRegisterLogFn(&ovm::OnTyvoLog), 0);
  ASSERT_EQ(tyvo.TyvoRegisterReportFn(&ovm::OnTyvoReport), 0);
  tyvo.TyvoSetLoggerLevel(3);
  // Cleared after the registration, so that lines[0] below can only come from what follows.
  vm_test::Logs().Clear();
  EXPECT_NE(tyvo.TyvoFreeHcsVmConf(nullptr), 0);
  // The line arrives from another thread, so the log is polled for up to two seconds and then
  // copied once for the checks.
  test_support::WaitUntil([] { return !vm_test::Logs().Lines().empty(); }, std::chrono::seconds(2));
  const auto lines = vm_test::Logs().Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_NE(lines[0].text.find("TyvoFreeHcsVmConf"), std::string::npos) << lines[0].text;
}

}  // namespace
