// The flag hand-over between the main loop's first task and the window
// thread: one set and one wake must always release the waiter, however the
// two threads interleave (std::atomic<bool>::wait of this toolchain loses
// about one wake in a few thousand such hand-overs).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "common/flag_wait.h"

namespace {

TEST(FlagWait, ReturnsAtOnceWhenTheFlagAlreadyDiffers) {
  std::atomic<bool> flag{true};
  WaitWhileFlagIs(flag, false);
  EXPECT_TRUE(flag.load());
}

TEST(FlagWait, OneWakeAfterTheSetAlwaysReleasesTheWaiter) {
  constexpr int kRounds = 3000;
  int stuck = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> flag{false};
    std::atomic<bool> released{false};
    std::thread waiter([&] {
      while (!flag.exchange(false)) WaitWhileFlagIs(flag, false);
      released = true;
    });
    // Lands the set anywhere from before the wait to well inside it.
    for (int spin = 0; spin < (round * 7919) % 20000; spin = spin + 1) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    flag.exchange(true);
    WakeOneFlagWaiter(flag);
    const ULONGLONG deadline = GetTickCount64() + 2000;
    while (!released && GetTickCount64() < deadline) Sleep(1);
    if (!released) {
      ++stuck;
      // Let the thread go so that it can be joined.
      while (!released) {
        flag.exchange(true);
        WakeOneFlagWaiter(flag);
        Sleep(1);
      }
    }
    waiter.join();
  }
  EXPECT_EQ(stuck, 0) << "of " << kRounds << " hand-overs";
}

}  // namespace
