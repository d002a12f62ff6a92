#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report_child_run.h"
#include "test_support/debug_output_reader.h"
#include "test_support/files.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

using report_test::RunReportChild;
using test_support::DebugOutputReader;

constexpr char kLinePrefix[] = "[LumetReportLog]";

struct DebugRun {
  std::string flag_cleared;              // the child's clear of the setting after its first report
  std::vector<std::string> cclog_lines;  // lines of the child that carry the prefix
  std::vector<std::string> debugger_lines;  // the same from the debugger output
};

DebugRun RunDebugChild(std::optional<DWORD> debug_mode) {
  DebugRun out;
  // A settings key of its own.
  const test_support::ScopedRegKey settings(L"report");
  if (debug_mode) {
    const DWORD value = *debug_mode;
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settings.Path().c_str(), L"LumetDebugMode",
                              REG_DWORD, &value, sizeof(value)),
              ERROR_SUCCESS);
  }
  const test_support::TempDir dir(L"report-debug");
  DebugOutputReader reader;
  EXPECT_TRUE(reader.Ready());
  const auto run =
      RunReportChild("debug", test_support::Utf8(dir.File(L"spool")),
                     {{L"PIVORA_REG_ROOT", settings.Path()}, {L"PIVORA_DATA_ROOT", dir.Path()}});
  EXPECT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u) << run.result.output;
  if (run.values.count("flag_cleared")) out.flag_cleared = run.values.at("flag_cleared");
  const std::string cclog = test_support::ReadFileText(test_support::Wide(run.values.at("cclog")));
  for (size_t start = 0, end; (end = cclog.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = cclog.substr(start, end - start);
    if (line.find(kLinePrefix) != std::string::npos) out.cclog_lines.push_back(line);
  }
  // The child has ended: what it wrote has passed through the buffer.
  reader.Sync();
  for (const auto& text : reader.From(run.result.pid)) {
    if (text.starts_with(kLinePrefix)) out.debugger_lines.push_back(text);
  }
  return out;
}

TEST(ReporterDebugMode, EachReportGoesToTheDebuggerAndToCclog) {
  const DebugRun run = RunDebugChild(1);
  // The setting was cleared after the first report; the flag is read once,
  // so the later reports are still logged.
  EXPECT_EQ(run.flag_cleared, "true");
  const std::vector<std::string> lines = {
      R"([LumetReportLog][Event]tyvo_report, [Param]{"code":"5","reports":"x"})",
      "[LumetReportLog][Event]no_params, [Param]{}",
      // Not UTF-8: the round trip through wide text repairs it.
      "[LumetReportLog][Event]utf8, [Param]{\"k\":\"\xC3\xBC\xEF\xBF\xBD\"}",
  };
  ASSERT_EQ(run.cclog_lines.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(run.cclog_lines[i].ends_with("][WriteToLogImpl]: " + lines[i]))
        << run.cclog_lines[i];
    EXPECT_TRUE(run.cclog_lines[i].starts_with("corelib[")) << run.cclog_lines[i];
  }
  // The debugger receives the same lines (in the system code page; the ASCII ones compare).
  ASSERT_EQ(run.debugger_lines.size(), lines.size());
  EXPECT_EQ(run.debugger_lines[0], lines[0]);
  EXPECT_EQ(run.debugger_lines[1], lines[1]);
}

TEST(ReporterDebugMode, FlagClearOrAbsentWritesNothing) {
  for (const std::optional<DWORD> setting : {std::optional<DWORD>(0), std::optional<DWORD>()}) {
    const DebugRun run = RunDebugChild(setting);
    EXPECT_TRUE(run.cclog_lines.empty()) << run.cclog_lines.front();
    EXPECT_TRUE(run.debugger_lines.empty()) << run.debugger_lines.front();
  }
}

}  // namespace
