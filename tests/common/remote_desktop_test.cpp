// The remote-desktop probe against real processes: copies of a waiting
// program under the names it looks for. It sees every process of the
// machine, so these cases run one at a time with the others that start
// processes.
#include "common/probes/remote_desktop.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

// A copy of the waiting program, started under `name` and ended by its own
// handle.
class NamedProcess {
 public:
  NamedProcess(const test_support::TempDir& dir, const std::wstring& name) {
    const std::wstring exe = dir.File(name);
    std::filesystem::copy_file(test_support::BinPath(L"vm_sleeper.exe"), exe,
                               std::filesystem::copy_options::overwrite_existing);
    child_ = test_support::ChildProcess::Start(exe, {L"60000"});
  }

  bool Started() const { return child_ != nullptr; }
  void End() {
    child_->Kill();
    DWORD code = 0;
    child_->Wait(10000, &code);
  }

 private:
  std::unique_ptr<test_support::ChildProcess> child_;
};

struct ScanCase {
  const char* label;
  const wchar_t* name;  // null: nothing started
  bool remote;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class RemoteDesktopScan : public testing::TestWithParam<ScanCase> {};

// Wine has no remote session and no remote control, so the process scan
// decides.
TEST_P(RemoteDesktopScan, RunningProgramDecides) {
  const ScanCase& c = GetParam();
  const test_support::TempDir dir(L"remote");
  std::unique_ptr<NamedProcess> process;
  if (c.name != nullptr) {
    process = std::make_unique<NamedProcess>(dir, c.name);
    ASSERT_TRUE(process->Started());
  }
  EXPECT_EQ(param::IsRemoteDesktop(), c.remote);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteDesktopScan,
                         testing::Values(ScanCase{"nothing_running", nullptr, false},
                                         ScanCase{"capitals", L"MSTSC.EXE", true},
                                         ScanCase{"other_name", L"mstsc64.exe", false},
                                         ScanCase{"last_of_the_list", L"Helmrook.exe", true}));

std::atomic<int64_t> g_now_ns{1'000'000'000'000};

int64_t TestClock() { return g_now_ns.load(); }

class RemoteDesktopClock : public testing::Test {
 protected:
  RemoteDesktopClock() { param::SetRemoteDesktopClock(TestClock); }
  ~RemoteDesktopClock() override { param::SetRemoteDesktopClock(nullptr); }

  const test_support::TempDir dir_{L"remote"};
};

TEST_F(RemoteDesktopClock, ResultHoldsForTenSeconds) {
  auto program = std::make_unique<NamedProcess>(dir_, L"mstsc.exe");
  ASSERT_TRUE(program->Started());
  EXPECT_TRUE(param::IsRemoteDesktop());
  program->End();

  g_now_ns += 9'999'999'999;
  EXPECT_TRUE(param::IsRemoteDesktop()) << "cached within 10 s";
  g_now_ns += 1;
  EXPECT_FALSE(param::IsRemoteDesktop()) << "evaluated again after 10 s";

  program = std::make_unique<NamedProcess>(dir_, L"mstsc.exe");
  ASSERT_TRUE(program->Started());
  g_now_ns += 5'000'000'000;
  EXPECT_FALSE(param::IsRemoteDesktop()) << "a false result is cached too";
  g_now_ns += 5'000'000'000;
  EXPECT_TRUE(param::IsRemoteDesktop());
}

TEST_F(RemoteDesktopClock, ConcurrentCallersSeeOneResult) {
  auto program = std::make_unique<NamedProcess>(dir_, L"AnyDesk.exe");
  ASSERT_TRUE(program->Started());
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::atomic<int> remote{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (param::IsRemoteDesktop()) ++remote;
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(remote, kThreads);

  // Every one of them was served by the same evaluation: with the program
  // gone and the clock unmoved, the cached answer stays.
  program->End();
  EXPECT_TRUE(param::IsRemoteDesktop());
}

}  // namespace
