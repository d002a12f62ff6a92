/*
 * Drives the cache with clocks and evaluations supplied by the tests, so expiry is checked to the
 * nanosecond without waiting. Each Get receives both, and the returned number tells whether the
 * evaluation ran again. The last test lets many threads call at once and counts the evaluations.
 */
#include "common/timed_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kPeriodNs = 10'000'000'000;

// Evaluations give 1, 2, 3... so a result tells which evaluation made it.
struct Counter {
  int operator()() { return ++evaluations; }
  int evaluations = 0;
};

TEST(TimedCache, EvaluatesAgainOncePeriodHasPassed) {
  TimedCache<int> cache(kPeriodNs);
  Counter counter;
  // With the first evaluation at 5, the result holds up to an age of kPeriodNs - 1 and is replaced
  // at exactly kPeriodNs.
  int64_t now = 5;
  auto clock = [&] { return now; };
  auto evaluate = [&] { return counter(); };

  EXPECT_EQ(cache.Get(clock, evaluate), 1);
  now += kPeriodNs - 1;
  EXPECT_EQ(cache.Get(clock, evaluate), 1);
  now += 1;
  EXPECT_EQ(cache.Get(clock, evaluate), 2);
  // The period counts from the evaluation, not from the last call.
  now += kPeriodNs - 1;
  EXPECT_EQ(cache.Get(clock, evaluate), 2);
  now += 1;
  EXPECT_EQ(cache.Get(clock, evaluate), 3);
}

// Zero is a valid time. A cache that took it to mean "nothing stored yet" would evaluate again and
// return 2.
TEST(TimedCache, ClockAtZeroStillCaches) {
  TimedCache<int> cache(kPeriodNs);
  Counter counter;
  auto clock = [] { return int64_t{0}; };
  auto evaluate = [&] { return counter(); };
  EXPECT_EQ(cache.Get(clock, evaluate), 1);
  EXPECT_EQ(cache.Get(clock, evaluate), 1);
}

TEST(TimedCache, FailedEvaluationCachesNothing) {
  TimedCache<int> cache(kPeriodNs);
  // The clock stands still, so the second Get can evaluate only because the exception left nothing
  // cached.
  auto clock = [] { return int64_t{100}; };
  EXPECT_THROW(cache.Get(clock, []() -> int { throw std::runtime_error("probe failed"); }),
               std::runtime_error);
  EXPECT_EQ(cache.Get(clock, [] { return 7; }), 7);
}

// Callers arriving while an evaluation runs wait for it and share its result.
TEST(TimedCache, ConcurrentCallersShareOneEvaluation) {
  TimedCache<int> cache(kPeriodNs);
  std::atomic<int> evaluations{0};
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  auto clock = [] { return int64_t{42}; };
  auto evaluate = [&] {
    const int now_inside = ++inside;
    if (now_inside > most_inside) most_inside = now_inside;
    // Keeps the first evaluation running while the other threads arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    return ++evaluations;
  };

  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<int> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Each thread writes its own element and the results are read after the joins, so they need
      // no lock.
      results[i] = cache.Get(clock, evaluate);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(most_inside, 1);
  for (int result : results) EXPECT_EQ(result, 1);
}

}  // namespace
