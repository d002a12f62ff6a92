#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.h"
#include "test_support/wait.h"
#include "tyvo_fixture.h"

namespace {

using nlohmann::json;
using test_support::FileExists;
using test_support::ReadFileText;
using test_support::WaitUntil;
using tyvo_test::TyvoTest;

struct LogLine {
  uint64_t stamp_us;
  std::string text;
};

// Every line of a kernel-log file; a line of another shape fails the test.
std::vector<LogLine> ParseLog(const std::string& content) {
  static const std::regex kLine(R"(^\[ *(\d+)\.(\d{6})\] (.+)$)");
  std::vector<LogLine> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    if (!m.empty()) {
      lines.push_back({std::stoull(m[1]) * 1000000 + std::stoull(m[2]), m[3]});
    }
  }
  return lines;
}

void ExpectIncreasing(const std::vector<LogLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LT(lines[i - 1].stamp_us, lines[i].stamp_us) << "line " << i;
  }
}

class TyvoDmesg : public TyvoTest {
 protected:
  void Configure(uint32_t interval_ms, uint32_t lines_per_tick, uint32_t max_size,
                 uint32_t max_count) {
    sandbox_.Sim().SetPlan(
        {{"settings",
          {{"dmesg_interval_ms", interval_ms}, {"dmesg_lines_per_tick", lines_per_tick}}}});
    ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg_), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg_, L"\\\\.\\pipe\\vm_uart"), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, file_.c_str()), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxSize(dmesg_, max_size), 0);
    ASSERT_EQ(api_.TyvoSetHcsVmDmesgFileMaxCount(dmesg_, max_count), 0);
  }
  std::wstring Rotated(int index) const { return file_ + L"." + std::to_wstring(index); }

  const std::wstring file_ = sandbox_.Dir() + L"dmesg.log";
  TyvoDmesgHandle dmesg_ = nullptr;
};

TEST_F(TyvoDmesg, WritesABootLogWithIncreasingStampsUntilStopped) {
  Configure(5, 4, 3145728, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), kTyvoErrorInvalidState);
  EXPECT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, L"C:\\other.log"), kTyvoErrorInvalidState)
      << "settings are fixed while capturing";
  ASSERT_TRUE(WaitUntil([&] { return ParseLog(ReadFileText(file_)).size() >= 40; },
                        std::chrono::seconds(10)));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);

  std::string stopped = ReadFileText(file_);
  auto lines = ParseLog(stopped);
  ASSERT_GE(lines.size(), 40u);
  EXPECT_EQ(lines[0].stamp_us, 0u);
  EXPECT_EQ(lines[0].text.rfind("Linux version ", 0), 0u) << lines[0].text;
  ExpectIncreasing(lines);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFileText(file_), stopped) << "nothing is written once stopped";
  int32_t code = -1;
  EXPECT_EQ(api_.TyvoGetHcsVmDmesgStopCode(dmesg_, &code), 0);
  EXPECT_EQ(code, 0);

  // A second capture goes on in the same file.
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadFileText(file_).size() > stopped.size(); },
                        std::chrono::seconds(10)));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  EXPECT_EQ(ReadFileText(file_).rfind(stopped, 0), 0u);
  EXPECT_FALSE(FileExists(Rotated(1)));
}

TEST_F(TyvoDmesg, RotatesAtTheSizeAndKeepsTheCount) {
  constexpr uint32_t kMaxSize = 2048;
  Configure(1, 20, kMaxSize, 3);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  // The boot banner has left the oldest file once the files turned over at least three times.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string oldest = ReadFileText(Rotated(2));
        return !oldest.empty() && oldest.find("Linux version") == std::string::npos;
      },
      std::chrono::seconds(20)));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);

  EXPECT_FALSE(FileExists(Rotated(3)));
  std::vector<LogLine> all;
  for (const std::wstring& path : {Rotated(2), Rotated(1), file_}) {
    std::string content = ReadFileText(path);
    EXPECT_LE(content.size(), kMaxSize);
    auto lines = ParseLog(content);
    ASSERT_FALSE(lines.empty());
    all.insert(all.end(), lines.begin(), lines.end());
  }
  ExpectIncreasing(all);  // oldest file first: nothing lost in between
  EXPECT_GT(ReadFileText(Rotated(1)).size(), kMaxSize - 200) << "a rotated file is full";
}

TEST_F(TyvoDmesg, CountOfOneStartsTheFileAfresh) {
  Configure(1, 20, 1024, 1);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto lines = ParseLog(ReadFileText(file_));
        return !lines.empty() && lines[0].text.find("Linux version") == std::string::npos;
      },
      std::chrono::seconds(20)));
  ASSERT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), 0);
  EXPECT_LE(ReadFileText(file_).size(), 1024u);
  EXPECT_FALSE(FileExists(Rotated(1)));
}

TEST_F(TyvoDmesg, FileThatCannotBeOpenedFailsTheStart) {
  ASSERT_EQ(api_.TyvoNewHcsVmDmesg(&dmesg_), 0);
  ASSERT_EQ(api_.TyvoSetHcsVmDmesgPipename(dmesg_, L"\\\\.\\pipe\\vm_uart"), 0);
  std::wstring missing = sandbox_.Dir() + L"no\\such\\dir\\dmesg.log";
  ASSERT_EQ(api_.TyvoSetHcsVmDmesgFilename(dmesg_, missing.c_str()), 0);
  EXPECT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(api_.TyvoStopHcsVmDmesg(dmesg_), kTyvoErrorInvalidState) << "it never ran";
}

TEST_F(TyvoDmesg, FreeingARunningCaptureEndsIt) {
  Configure(2, 5, 3145728, 30);
  ASSERT_EQ(api_.TyvoStartHcsVmDmesg(dmesg_), 0);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(file_).empty(); }, std::chrono::seconds(10)));
  ASSERT_EQ(api_.TyvoFreeHcsVmDmesg(dmesg_), 0);
  std::string freed = ReadFileText(file_);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFileText(file_), freed);
}

}  // namespace
