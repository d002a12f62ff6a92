#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace {

using runtime_test::ChildOptions;
using runtime_test::ReadFileBytes;
using runtime_test::RunChild;
using runtime_test::TempDir;

// log_child: InitLogger(path), then one info line with the text.
void LogInChild(const std::wstring& path, const std::wstring& text, bool without_console = false) {
  ChildOptions options;
  options.without_console = without_console;
  const auto result = RunChild(L"log_child.exe", {L"init", path, text}, options);
  ASSERT_TRUE(result.started);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

TEST(LogProcess, RestartAppendsToTheExistingFileWithoutRotating) {
  TempDir dir(L"log");
  const std::wstring path = dir.File(L"OskvarVm.log");
  std::ofstream(dir.Path() / L"OskvarVm.log", std::ios::binary) << "earlier run\r\n";
  LogInChild(path, L"first");
  LogInChild(path, L"second");
  const std::string text = ReadFileBytes(path);
  EXPECT_TRUE(text.starts_with("earlier run\r\n")) << text;
  const size_t first = text.find("(info)[OskvarVm] first\r\n");
  const size_t second = text.find("(info)[OskvarVm] second\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / L"OskvarVm.1.log"));
}

TEST(LogProcess, WithoutAConsoleTheFileStillGetsEveryLine) {
  TempDir dir(L"log");
  const std::wstring path = dir.File(L"OskvarVm.log");
  LogInChild(path, L"detached \u00FC", /*without_console=*/true);
  EXPECT_NE(ReadFileBytes(path).find("(info)[OskvarVm] detached \xC3\xBC\r\n"), std::string::npos);
}

TEST(LogProcess, ConsoleGetsTheSameLines) {
  TempDir dir(L"log");
  const auto result = RunChild(L"log_child.exe", {L"init", dir.File(L"OskvarVm.log"), L"both"});
  ASSERT_TRUE(result.finished);
  EXPECT_NE(result.output.find("(info)[OskvarVm] both\r\n"), std::string::npos) << result.output;
}

TEST(LogProcess, BeforeInitLoggerTheLibraryDefaultWritesInfoToTheConsole) {
  const auto result = RunChild(L"log_child.exe", {L"default", L"early"});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_NE(result.output.find("early"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("early debug"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("OskvarVm"), std::string::npos) << result.output;
}

}  // namespace
