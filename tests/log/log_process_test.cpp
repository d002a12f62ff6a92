/*
 * Tests logging across process boundaries by running log_child.exe and examining its log file and
 * console output. Separate processes are needed to see a restart, a missing console, and the state
 * before InitLogger has run. LogInChild covers the tests that care only about the file; the others
 * call RunChild directly to inspect the output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::ChildOptions;
using test_support::ReadFileText;
using test_support::RunChild;
using test_support::TempDir;

// Both streams: the console sink may write to either.
ChildOptions BothStreams() {
  ChildOptions options;
  options.capture_stderr = true;
  return options;
}

// log_child: InitLogger(path), then one info line with the text.
void LogInChild(const std::wstring& path, const std::wstring& text, bool without_console = false) {
  ChildOptions options = BothStreams();
  options.without_console = without_console;
  const auto result = RunChild(L"log_child.exe", {L"init", path, text}, options);
  // A fatal assertion leaves only this helper, so the calling test goes on to its own checks.
  ASSERT_TRUE(result.started);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

TEST(LogProcess, RestartAppendsToTheExistingFileWithoutRotating) {
  TempDir dir(L"log");
  const std::wstring path = dir.File(L"OskvarVm.log");
  // Binary mode keeps the \r\n as written, and the temporary stream closes the file before the
  // first child opens it.
  std::ofstream(std::filesystem::path(path), std::ios::binary) << "earlier run\r\n";
  LogInChild(path, L"first");
  LogInChild(path, L"second");
  const std::string text = ReadFileText(path);
  // The old content must still lead the file: truncation would lose it, and rotation would move it
  // to OskvarVm.1.log.
  EXPECT_TRUE(text.starts_with("earlier run\r\n")) << text;
  const size_t first = text.find("(info)[OskvarVm] first\r\n");
  const size_t second = text.find("(info)[OskvarVm] second\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_FALSE(std::filesystem::exists(dir.File(L"OskvarVm.1.log")));
}

TEST(LogProcess, WithoutAConsoleTheFileStillGetsEveryLine) {
  TempDir dir(L"log");
  const std::wstring path = dir.File(L"OskvarVm.log");
  LogInChild(path, L"detached \u00FC", /*without_console=*/true);
  EXPECT_NE(ReadFileText(path).find("(info)[OskvarVm] detached \xC3\xBC\r\n"), std::string::npos);
}

TEST(LogProcess, ConsoleGetsTheSameLines) {
  TempDir dir(L"log");
  const auto result =
      RunChild(L"log_child.exe", {L"init", dir.File(L"OskvarVm.log"), L"both"}, BothStreams());
  ASSERT_TRUE(result.finished);
  EXPECT_NE(result.output.find("(info)[OskvarVm] both\r\n"), std::string::npos) << result.output;
}

TEST(LogProcess, BeforeInitLoggerTheLibraryDefaultWritesInfoToTheConsole) {
  const auto result = RunChild(L"log_child.exe", {L"default", L"early"}, BothStreams());
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
  // The child logs "early" at info and "early debug" at debug. Finding the first without the
  // second shows that the default level drops debug.
  EXPECT_NE(result.output.find("early"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("early debug"), std::string::npos) << result.output;
  // The OskvarVm tag belongs to the pattern of the initialized logger, so its absence shows that
  // InitLogger has not run.
  EXPECT_EQ(result.output.find("OskvarVm"), std::string::npos) << result.output;
}

}  // namespace
