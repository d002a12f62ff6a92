/*
 * Checks that xstd::mutex keeps other threads out and that the condition variable's wait returns
 * false on a time-out and true on a wake-up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "loop/xstd_condition_variable.h"
#include "loop/xstd_mutex.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(XstdSync, MutexIsExclusive) {
  xstd::mutex m;
  std::unique_lock lock(m);
  bool taken_elsewhere = true;
  // The attempt comes from another thread, since exclusion between threads is what is tested.
  std::thread([&] { taken_elsewhere = m.try_lock(); }).join();
  EXPECT_FALSE(taken_elsewhere);
  lock.unlock();
  std::thread([&] {
    taken_elsewhere = m.try_lock();
    if (taken_elsewhere) m.unlock();
  }).join();
  EXPECT_TRUE(taken_elsewhere);
}

TEST(XstdSync, WaitTellsTimeOutFromWakeUp) {
  xstd::mutex m;
  xstd::condition_variable cv;
  std::unique_lock lock(m);
  const auto start = Clock::now();
  EXPECT_FALSE(cv.wait(lock, 50));
  EXPECT_GE(Clock::now() - start, 45ms);
  EXPECT_TRUE(lock.owns_lock());

  bool ready = false;
  std::thread notifier([&] {
    std::this_thread::sleep_for(50ms);
    std::lock_guard guard(m);
    ready = true;
    cv.notify_one();
  });
  // The notifier needs the mutex, which this thread gives up only inside wait, so the notification
  // cannot come before the wait has begun.
  bool woken = true;
  while (!ready && woken) woken = cv.wait(lock, INFINITE);
  EXPECT_TRUE(woken);
  EXPECT_TRUE(ready);
  lock.unlock();
  notifier.join();
}

}  // namespace
