/*
 * Checks the task order, draining and parallelism of ThreadPool. Tasks record what they saw in
 * locals captured by reference, which the tests read once the pool is destroyed, relying on its
 * destructor to finish the queued work first.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "report/thread_pool.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, OneWorkerRunsTasksInPostingOrderOffThePostingThread) {
  std::vector<int> order;  // written by the one worker, read after the pool is gone
  std::set<DWORD> threads;
  {
    ThreadPool pool(1, "");
    EXPECT_EQ(pool.Name(), "");
    for (int i = 0; i < 50; ++i) {
      // i is captured by value because the loop may have moved on by the time a task runs.
      pool.Post([&, i] {
        order.push_back(i);
        threads.insert(GetCurrentThreadId());
      });
    }
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), GetCurrentThreadId());
}

TEST(ThreadPool, DestructorRunsEveryQueuedTaskFirst) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  auto pool = std::make_unique<ThreadPool>(1, "drain");
  // Holds up the single worker so that tasks pile up behind it. The opener thread releases it
  // after about 100 ms, normally while reset() is already waiting, and reset() may return only
  // once all 100 have run.
  pool->Post([released] { released.wait(); });
  for (int i = 0; i < 100; ++i) pool->Post([&] { ++ran; });
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    release.set_value();
  });
  pool.reset();
  EXPECT_EQ(ran, 100);
  opener.join();
}

TEST(ThreadPool, SeveralWorkersShareTheQueue) {
  constexpr int kWorkers = 4;
  std::mutex mutex;
  std::set<DWORD> threads;  // guarded by mutex
  std::atomic<int> waiting{0};
  std::promise<void> all_in;
  auto all_in_future = all_in.get_future().share();
  {
    ThreadPool pool(kWorkers, "many");
    // Each task blocks until all of them run at once: only possible with four workers.
    for (int i = 0; i < kWorkers; ++i) {
      pool.Post([&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(GetCurrentThreadId());
        }
        // The increments yield 1 to 4 once each, so just the fourth task sets the promise; a
        // second set_value would throw. With fewer workers running, the wait fails after 10 s
        // instead of hanging.
        if (++waiting == kWorkers) all_in.set_value();
        EXPECT_EQ(all_in_future.wait_for(10s), std::future_status::ready);
      });
    }
  }
  EXPECT_EQ(threads.size(), static_cast<size_t>(kWorkers));
}

TEST(ThreadPool, EmptyPoolIsDestroyedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  { ThreadPool pool(1, ""); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
