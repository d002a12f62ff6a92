// The process-launch helpers on real children (launch_child.exe).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/launch/run_de_elevated.h"
#include "common/launch/run_shell.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "test_support/wait.h"
#include "winutil/unique_handle.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Built on first use and kept for the whole run, so the returned reference stays valid.
const std::wstring& Child() {
  static const std::wstring path = test_support::BinPath(L"launch_child.exe");
  return path;
}

// A child that sleeps and tells its process id through a file, so that the
// test can end it although the helper has let go of its handle.
class SleepingChild {
 public:
  explicit SleepingChild(int ms)
      : folder_(L"launch"),
        pid_file_(folder_.File(L"pid")),
        arguments_(L"sleep " + std::to_wstring(ms) + L" \"" + pid_file_ + L"\"") {}
  // Reads the id from the file, so a child that never wrote one is left alone. TerminateProcess
  // only begins the ending; the wait, which needs the SYNCHRONIZE right, lets the process go
  // before the folder member is destroyed.
  ~SleepingChild() {
    if (auto pid = Pid()) {
      winutil::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *pid));
      if (process) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
      }
    }
  }

  const std::wstring& Arguments() const { return arguments_; }
  // An empty text means the child has not reported yet, which callers must tell apart from a real
  // id.
  std::optional<DWORD> Pid() const {
    const std::string text = test_support::ReadFileText(pid_file_);
    if (text.empty()) return std::nullopt;
    return static_cast<DWORD>(std::stoul(text));
  }
  // The outcome of the wait is not looked at: after ten seconds without an id, the last read gives
  // nullopt.
  std::optional<DWORD> WaitPid() const {
    test_support::WaitUntil([&] { return Pid().has_value(); }, 10s);
    return Pid();
  }
  // A process handle becomes signaled when the process ends, so a zero wait that times out means
  // it is still alive. Without an id this gives false, so tests call WaitPid first.
  bool Running() const {
    const auto pid = Pid();
    if (!pid) return false;
    winutil::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, *pid));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  }

 private:
  // The order of these members matters: the file path is made from the folder, and the arguments
  // from the file path. The path is quoted there because a blank in it would split it, and
  // launch_child accepts exactly three arguments.
  test_support::TempDir folder_;
  std::wstring pid_file_;
  std::wstring arguments_;
};

TEST(RunShell, AnEmptyFileNameStartsNothingAndGivesTwo) {
  // 7 is a marker that no child here exits with; finding it unchanged shows that the exit code was
  // not written.
  uint32_t code = 7;
  EXPECT_EQ(RunShell(L"", L"exit 3", &code, true, L"", false), 2u);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(RunShellWithTimeout(L"", L"exit 3", L""), 2u);
}

TEST(RunShell, AMissingFileGivesTheStartError) {
  const test_support::TempDir folder(L"launch");
  uint32_t code = 7;
  EXPECT_EQ(RunShell(folder.File(L"missing.exe"), L"", &code, true, L"", false),
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(code, 7u);
}

TEST(RunShell, WaitingGivesTheChildsExitCode) {
  for (const bool show : {false, true}) {
    uint32_t code = 7;
    // The return value tells only whether the start worked, here 0; the child's own 42 arrives
    // through the pointer.
    EXPECT_EQ(RunShell(Child(), L"exit 42", &code, true, L"", show), 0u);
    EXPECT_EQ(code, 42u);
  }
}

TEST(RunShell, WithoutWaitingReturnsOnceStartedAndLeavesTheExitCodeAlone) {
  const SleepingChild child(10000);
  uint32_t code = 7;
  const auto started = Clock::now();
  EXPECT_EQ(RunShell(Child(), child.Arguments(), &code, false, L"", true), 0u);
  // The child sleeps for ten seconds, so a return within three cannot come from waiting for its
  // end.
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(code, 7u);
  ASSERT_TRUE(child.WaitPid());
  EXPECT_TRUE(child.Running());
}

TEST(RunShellWithTimeout, GivesAQuickChildsExitCode) {
  EXPECT_EQ(RunShellWithTimeout(Child(), L"exit 3", L""), 3u);
}

TEST(RunShellWithTimeout, AChildStillRunningAfterFiveSecondsGives259AndKeepsRunning) {
  const SleepingChild child(10000);
  const auto started = Clock::now();
  EXPECT_EQ(RunShellWithTimeout(Child(), child.Arguments(), L""),
            static_cast<uint32_t>(STILL_ACTIVE));
  const auto waited = Clock::now() - started;
  // The lower bound leaves 100 ms for timer granularity. The upper one stays below the child's
  // ten-second sleep, so a helper that waited for the child's end would fail.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 8s);
  ASSERT_TRUE(child.WaitPid());
  // Left running; the fixture ends it by its process id.
  EXPECT_TRUE(child.Running());
}

TEST(RunDeElevated, NoFileAtThePathGivesTwo) {
  const test_support::TempDir folder(L"launch");
  // An empty path and a missing file in an existing folder must give the same answer.
  for (const std::wstring& path : {std::wstring(), folder.File(L"missing.exe")}) {
    uint32_t code = 7;
    EXPECT_EQ(RunDeElevated(path, L"exit 3", &code), 2u) << test_support::Utf8(path);
    EXPECT_EQ(code, 7u);
  }
}

TEST(RunDeElevated, GivesTheChildsExitCode) {
  uint32_t code = 7;
  EXPECT_EQ(RunDeElevated(Child(), L"exit 42", &code), 0u);
  EXPECT_EQ(code, 42u);
  // Without a place for the exit code the child still runs.
  EXPECT_EQ(RunDeElevated(Child(), L"exit 1", nullptr), 0u);
}

}  // namespace
