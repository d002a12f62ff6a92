/*
 * Checks the task queue's timers against the steady clock: the order of due timers, cancelling and
 * disabling, cutting short an idle wait, and periodic runs. Two tests run the loop on the test's
 * own thread, where a last timer calls NotifyExit so that Run returns. The others hand the queue
 * to a LoopThread and watch the callbacks through counters, promises or a call run inside the
 * loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loop/task_queue.h"
#include "loop_thread.h"

namespace {

using namespace std::chrono_literals;
using loop_test::LoopThread;
using Clock = std::chrono::steady_clock;

TEST(TaskQueueTimer, RunInDueOrderAndInInsertionOrderWhenDueTogether) {
  struct Entry {
    std::string name;
    std::chrono::milliseconds offset;
  };
  const std::vector<Entry> entries = {{"a", 30ms}, {"b", 10ms}, {"c", 30ms},
                                      {"d", 10ms}, {"e", 20ms}, {"f", 10ms}};
  loop::TaskQueue queue;
  std::vector<std::string> order;
  // The 50 ms head start puts the earliest timer 60 ms ahead, time enough to add them all before
  // one is due, so the due times decide the order.
  const auto base = Clock::now() + 50ms;
  for (const auto& e : entries) {
    queue.AddTimer([&order, name = e.name] { order.push_back(name); }, base + e.offset);
  }
  // Due 10 ms after the last entries (30 ms), so the exit follows them and Run returns with the
  // list complete.
  queue.AddTimer([&] { queue.NotifyExit(); }, base + 40ms);
  queue.Run();
  // By offset: 10 ms gives b, d, f as inserted, 20 ms gives e, 30 ms gives a, c.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "f", "e", "a", "c"}));
}

TEST(TaskQueueTimer, CancelledAndDisabledOneShotTimersAreDroppedUnrun) {
  loop::TaskQueue queue;
  bool cancelled_ran = false, disabled_ran = false, plain_ran = false;
  const auto due = Clock::now() + 20ms;
  auto cancelled = queue.AddTimer([&] { cancelled_ran = true; }, due);
  auto disabled = queue.AddTimer([&] { disabled_ran = true; }, due);
  auto plain = queue.AddTimer([&] { plain_ran = true; }, due);
  // Both handles are changed before Run starts, so neither timer can have been taken by the loop
  // yet.
  cancelled->Cancel();
  disabled->Disable();
  queue.AddTimer([&] { queue.NotifyExit(); }, due + 20ms);
  queue.Run();
  EXPECT_FALSE(cancelled_ran);
  EXPECT_FALSE(disabled_ran);
  EXPECT_TRUE(plain_ran);
}

TEST(TaskQueueTimer, DueTimerShortensTheIdleWait) {
  loop::TaskQueue queue;
  std::atomic<int> idle_waits{0};
  queue.SetIdleWaitObserver([&](uint32_t) { ++idle_waits; });
  LoopThread thread(queue);
  while (idle_waits < 2) std::this_thread::sleep_for(10ms);

  // The loop has gone idle at least twice by now, so the new timer meets a loop that is waiting
  // rather than one still starting up.
  const auto start = Clock::now();
  std::promise<Clock::time_point> ran;
  auto timer = queue.AddTimer([&] { ran.set_value(Clock::now()); }, start + 300ms);
  const auto elapsed = ran.get_future().get() - start;
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 800ms);
}

// A periodic timer keeps running while its handle is held, skips its runs
// while disabled, and ends once the handle is dropped or cancelled.
TEST(TaskQueueTimer, PeriodicTimerFollowsItsHandle) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::atomic<int> runs{0};
  // Reads the counter on the loop thread, where a run in progress must end first, so the number is
  // not taken in the middle of a run.
  auto count = [&] {
    int n = 0;
    EXPECT_TRUE(queue.RunInLoopAndWait([&] { n = runs; }, loop::TaskQueue::kNoTimeout));
    return n;
  };
  auto timer = queue.AddTimer([&] { ++runs; }, Clock::now(), 20ms);
  ASSERT_NE(timer, nullptr);
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(count(), 3);

  timer->Disable();
  std::this_thread::sleep_for(60ms);  // a run already taken may still finish
  const int while_disabled = count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count(), while_disabled);

  timer->Enable();
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(count(), while_disabled);

  // Dropping the handle: at most the run already listed follows.
  timer.reset();
  std::this_thread::sleep_for(60ms);
  const int dropped = count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count(), dropped);
}

TEST(TaskQueueTimer, CancelledPeriodicTimerStops) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::atomic<int> runs{0};
  auto timer = queue.AddTimer([&] { ++runs; }, Clock::now(), 20ms);
  std::this_thread::sleep_for(100ms);
  timer->Cancel();
  std::this_thread::sleep_for(60ms);
  const int cancelled = runs;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(runs, cancelled);
  // Keeps the equality above from holding just because the timer never ran at all.
  EXPECT_GE(cancelled, 1);
}

TEST(TaskQueueTimer, SetIntervalChangesThePeriod) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::vector<Clock::time_point> runs;  // loop thread only until the handle is cancelled
  std::promise<void> enough;
  std::shared_ptr<loop::TaskQueue::ITaskTimer> timer;
  timer = queue.AddTimer(
      [&] {
        runs.push_back(Clock::now());
        if (runs.size() == 2) timer->SetInterval(uint32_t{200});
        if (runs.size() == 4) {
          timer->Cancel();
          enough.set_value();
        }
      },
      Clock::now(), 10ms);
  enough.get_future().wait();
  // The callback cancels before it sets the promise, so no further run should be appended while
  // the vector is read here.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_LT(runs[1] - runs[0], 150ms);
  // The gap from run 2 to run 3 is left unchecked, as the interval changes during run 2; the gap
  // from run 3 to run 4 must show the new 200 ms, less 10 ms of tolerance.
  EXPECT_GE(runs[3] - runs[2], 190ms);
}

}  // namespace
