/*
 * Exercises the path from LogAdapter::Instance() through the logger set up by InitLogger to a real
 * file. Each test logs through the facade and reads the file back as CRLF-terminated lines,
 * checking pattern, level names, text, flushing, threads and rotation. Reading works only after a
 * flush, which an info line triggers, so tests that log at debug level follow it with an info
 * line. The default logger is process-wide, and the fixture replaces it around each test.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/init_logger.h"
#include "log/log_adapter.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::ReadFileText;
using test_support::TempDir;

// 10 * 1024 * 1024 bytes.
constexpr uintmax_t kMaxFileBytes = 10'485'760;

std::vector<std::string> SplitCrlf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The search resumes two characters after each hit, past the \r\n; empty lines are therefore
  // kept as empty strings.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Anything after the last \r\n would leave start short of the end, so a partly written line
  // fails here.
  EXPECT_EQ(start, text.size()) << "unterminated last line";
  return lines;
}

// Each test logs to a file of its own through the real facade and logger.
class SpdlogFileTest : public testing::Test {
 protected:
  void SetUp() override { InitLogger(path_.c_str()); }
  void TearDown() override {
    // Closes the file so that the folder can go.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("closed"));
  }
  std::vector<std::string> Lines() { return SplitCrlf(ReadFileText(path_)); }
  static const LogAdapter& Log() { return LogAdapter::Instance(); }

  TempDir dir_{L"log"};
  // Initialized from dir_, so it must stay declared after it.
  std::wstring path_ = dir_.File(L"OskvarVm.log");
};

TEST_F(SpdlogFileTest, LinesFollowThePatternWithOneLevelNamePerFacadeLevel) {
  struct Case {
    uint32_t level;
    const char* name;
    const char* message;
  };
  // Level 0 has no name of its own and is logged as critical with a prefix. Level 7 is above the
  // limit and must leave no line, which the null name marks.
  const Case cases[] = {{1, "error", "m1"},
                        {2, "warning", "m2"},
                        {3, "info", "m3"},
                        {4, "debug", "m4"},
                        {0, "critical", "Unknown log level: m0"},
                        {7, nullptr, nullptr}};
  for (const auto& c : cases) {
    Log().Log(static_cast<LogLevel>(c.level), "m{}", c.level);
  }
  Log().Log(LogLevel::kInfo, "end");  // flushes the debug line too
  const std::regex line_re(
      R"((\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) \[(\d+)\.(\d+)\]\((\w+)\)\[OskvarVm\] (.*))");
  const auto lines = Lines();
  // Seven calls were made, six from the table and the closing one; level 7 wrote nothing, so six
  // lines remain.
  ASSERT_EQ(lines.size(), 6u);
  size_t i = 0;
  for (const auto& c : cases) {
    // Skipped without advancing i, which counts lines in the file rather than cases.
    if (c.name == nullptr) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line_re)) << lines[i];
    EXPECT_EQ(std::stoul(m[7]), GetCurrentProcessId());
    EXPECT_EQ(std::stoul(m[8]), GetCurrentThreadId());
    EXPECT_EQ(m[9], c.name);
    EXPECT_EQ(m[10], c.message);
    ++i;
  }
  EXPECT_NE(lines[5].find("(info)[OskvarVm] end"), std::string::npos);
}

TEST_F(SpdlogFileTest, TimeIsLocal) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Log().Log(LogLevel::kInfo, "when");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  char expected[8];
  snprintf(expected, sizeof(expected), "%02u-%02u ", now.wMonth, now.wDay);
  // Six characters cover month, day and the space, such as "03-07 "; the hour starts at index 6.
  EXPECT_EQ(lines[0].substr(0, 6), expected);
  // Hours agree unless the test ran across the hour.
  const int hour = std::stoi(lines[0].substr(6, 2));
  // The modulo lets a run across midnight pass, from 23 to 0.
  EXPECT_TRUE(hour == now.wHour || hour == (now.wHour + 1) % 24) << lines[0];
}

TEST_F(SpdlogFileTest, TextIsWrittenUnchanged) {
  Log().Log(LogLevel::kInfo, "{}", std::string("a {} b {0} } {"));
  Log().Log(LogLevel::kWarning, L"{}",
            static_cast<const wchar_t*>(L"{x} gr\u00FC\u00DFe \u65E5\u672C"));
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] a {} b {0} } {")) << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with("] {x} gr\xC3\xBC\xC3\x9F"
                         "e \xE6\x97\xA5\xE6\x9C\xAC"))
      << lines[1];
}

TEST_F(SpdlogFileTest, DebugLinesWaitForTheNextInfoLine) {
  Log().Log(LogLevel::kDebug, "buffered");
  // The debug line sits in the file buffer, so the file on disk is still empty.
  EXPECT_TRUE(Lines().empty());
  Log().Log(LogLevel::kInfo, "flushing");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] buffered"));
  EXPECT_TRUE(lines[1].ends_with("] flushing"));
}

TEST_F(SpdlogFileTest, ConcurrentCallersWriteWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LogAdapter::Instance().Log(LogLevel::kInfo, "t{} i{} {}", t, i, std::string(100, 'x'));
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = Lines();
  // 8 threads times 200 lines make 1600; a lost or split line changes the count or fails the
  // pattern.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex whole(R"(.*\[OskvarVm\] t\d i\d+ x{100})");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(SpdlogFileTest, RotatesAtTenMebibytesKeepingThreeOlderFiles) {
  // 256-KiB lines, numbered: about 40 per file, enough for five files.
  const std::string payload(256 * 1024, 'p');
  constexpr int kLinesWritten = 200;
  for (int i = 0; i < kLinesWritten; ++i) {
    Log().Log(LogLevel::kInfo, "#{} {}", i, payload);
  }
  const auto file = [&](int n) {
    return std::filesystem::path(
        dir_.File(n == 0 ? L"OskvarVm.log" : L"OskvarVm." + std::to_wstring(n) + L".log"));
  };
  // A fourth older file would mean that the oldest is not deleted on rotation.
  EXPECT_FALSE(std::filesystem::exists(file(4)));
  int previous_last = -1;
  // Goes from the oldest file, 3, to the current one, 0, so line numbers must rise throughout.
  for (int n = 3; n >= 0; --n) {
    ASSERT_TRUE(std::filesystem::exists(file(n))) << n;
    const uintmax_t size = std::filesystem::file_size(file(n));
    EXPECT_LE(size, kMaxFileBytes) << n;
    // A rotated file was filled until the next line would not fit.
    if (n > 0) {
      // The lower bound is the limit less one more line: its payload plus up to 100 bytes for
      // prefix, number and line end.
      EXPECT_GT(size, kMaxFileBytes - payload.size() - 100) << n;
    }
    const auto lines = SplitCrlf(ReadFileText(file(n).wstring()));
    ASSERT_FALSE(lines.empty());
    const auto number = [](const std::string& line) {
      // Skips the three characters "] #" and lets stoi stop at the space before the payload.
      return std::stoi(line.substr(line.find("] #") + 3));
    };
    // Older files hold the earlier lines, none lost in between.
    if (n < 3) {
      // Not checked for file 3, since the lines before its first one were deleted with older
      // files.
      EXPECT_EQ(number(lines.front()), previous_last + 1) << n;
    }
    previous_last = number(lines.back());
  }
  // The current file must end with the last line written, number 199.
  EXPECT_EQ(previous_last, kLinesWritten - 1);
}

}  // namespace
