/*
 * Exercises RunInLoopAndWait on the loop thread and from other threads: inline calls, time limits
 * that run out, and loops that have ended, were abandoned or are told to exit while callers wait.
 * Where the loop must be busy at a known point, a Gate parks it inside one task. Where earlier
 * tasks must be dealt with first, an empty call without limit is posted behind them and waited
 * for. Calls that could block for good run through std::async, so the test can look at them with a
 * limited wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loop/task_queue.h"
#include "loop_thread.h"

namespace {

using namespace std::chrono_literals;
using loop_test::LoopThread;
using Clock = std::chrono::steady_clock;

// Holds the loop inside one task until Open.
class Gate {
 public:
  // Returns only once the loop is inside the task, so whatever is posted afterwards queues behind
  // it. It must be built off the loop thread, because it blocks until the loop has taken the task.
  explicit Gate(loop::TaskQueue& queue) {
    queue.RunInLoop([this] {
      entered_.set_value();
      open_.get_future().wait();
    });
    entered_.get_future().wait();
  }
  ~Gate() { Open(); }
  void Open() {
    // A promise throws when it is set twice; the flag lets an explicit Open be followed by the one
    // in the destructor.
    if (!opened_) open_.set_value();
    opened_ = true;
  }

 private:
  std::promise<void> entered_;
  std::promise<void> open_;
  bool opened_ = false;
};

TEST(TaskQueueWait, OnTheLoopThreadRunsInlineEvenWithoutTimeOut) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::vector<std::string> order;
  bool inner_result = false;
  ASSERT_TRUE(queue.RunInLoopAndWait(
      [&] {
        // The loop is busy with the outer function, so a queued call with a zero limit would give
        // up and return false. Only an inline run can return true and put "inner" ahead of
        // "after".
        inner_result = queue.RunInLoopAndWait([&] { order.push_back("inner"); }, 0ns);
        order.push_back("after");
      },
      loop::TaskQueue::kNoTimeout));
  EXPECT_TRUE(inner_result);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "after"}));
}

TEST(TaskQueueWait, UnlimitedTimeOutWaitsUntilTheTaskHasRun) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  queue.RunInLoop([] { std::this_thread::sleep_for(1500ms); });
  bool ran = false;
  const auto start = Clock::now();
  EXPECT_TRUE(queue.RunInLoopAndWait([&] { ran = true; }, loop::TaskQueue::kNoTimeout));
  EXPECT_TRUE(ran);
  // The sleeping task stands ahead of the call. It may have begun a little before start was taken,
  // hence 1400 ms and not the full 1500.
  EXPECT_GE(Clock::now() - start, 1400ms);
}

struct ShortTimeOut {
  const char* name;
  std::chrono::nanoseconds timeout;
  // Lower bound for the measured wait, set a little under the limit where there is one to measure
  // (45 ms for 50 ms) and to 0 where the call may return at once.
  std::chrono::milliseconds min_wait;
};

class TaskQueueShortTimeOut : public testing::TestWithParam<ShortTimeOut> {};

TEST_P(TaskQueueShortTimeOut, GivesUpAndTheTaskIsSkippedLater) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::atomic<bool> ran{false};
  {
    // The gate opens at the end of this block, after the call has given up, so the loop reaches
    // the abandoned task only then.
    Gate gate(queue);
    const auto start = Clock::now();
    EXPECT_FALSE(queue.RunInLoopAndWait([&] { ran = true; }, GetParam().timeout));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, GetParam().min_wait);
    EXPECT_LT(waited, 500ms);
  }
  // Everything posted before this call has been handled once it returns.
  ASSERT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
  EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskQueueShortTimeOut,
                         testing::Values(ShortTimeOut{"Zero", 0ns, 0ms},
                                         ShortTimeOut{"Negative", -1ns, 0ms},
                                         // Rounded up to the shortest wait, 1 ms.
                                         ShortTimeOut{"OneNanosecond", 1ns, 0ms},
                                         ShortTimeOut{"FiftyMilliseconds", 50ms, 45ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TaskQueueWait, OneNanosecondWaitsAboutOneMillisecond) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  Gate gate(queue);
  // Wine's waits are millisecond-granular: average over several calls.
  constexpr int kCalls = 20;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) EXPECT_FALSE(queue.RunInLoopAndWait([] {}, 1ns));
  // Twenty waits of about 1 ms take some 20 ms; the bounds below accept a total between 10 ms and
  // 1 s.
  const auto per_call = (Clock::now() - start) / kCalls;
  EXPECT_GE(per_call, 500us);
  EXPECT_LT(per_call, 50ms);
}

TEST(TaskQueueWait, TaskAlreadyRunningFinishesThoughItsCallerGaveUp) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  auto caller = std::async(std::launch::async, [&] {
    return queue.RunInLoopAndWait(
        [&] {
          started.set_value();
          release.get_future().wait();
          finished = true;
        },
        200ms);
  });
  // Waits until the function is running, so that the 200 ms limit expires on a started task and
  // not on one still queued.
  started.get_future().wait();
  EXPECT_FALSE(caller.get());
  // Released only after the caller got its false, so finished can become true only after the call
  // gave up.
  release.set_value();
  // The running task uses promises that live in this function; the empty call returns only after
  // the task has let go of them.
  ASSERT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
  EXPECT_TRUE(finished);
}

TEST(TaskQueueStopped, CallAfterTheLoopEndedReturnsFalseAtOnce) {
  loop::TaskQueue queue;
  // The exit is requested before the loop starts, so Run comes back by itself and leaves a queue
  // whose loop has ended.
  queue.NotifyExit();
  queue.Run();
  bool ran = false;
  auto caller = std::async(std::launch::async, [&] {
    return queue.RunInLoopAndWait([&] { ran = true; }, loop::TaskQueue::kNoTimeout);
  });
  ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(caller.get());
  EXPECT_FALSE(ran);
}

TEST(TaskQueueStopped, AbandoningANeverRunLoopReleasesItsWaitersUnrun) {
  loop::TaskQueue queue;
  std::atomic<bool> ran{false};
  auto caller = std::async(std::launch::async, [&] {
    return queue.RunInLoopAndWait([&] { ran = true; }, loop::TaskQueue::kNoTimeout);
  });
  std::this_thread::sleep_for(100ms);
  // With nobody running the loop, the call is neither run nor refused yet; it is Abandon that
  // releases it.
  EXPECT_EQ(caller.wait_for(0ms), std::future_status::timeout);
  queue.Abandon();
  ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(caller.get());
  // An abandoned queue refuses new calls as well, and the Run that follows must not pick up either
  // function.
  EXPECT_FALSE(queue.RunInLoopAndWait([&] { ran = true; }, loop::TaskQueue::kNoTimeout));
  queue.Run();
  EXPECT_FALSE(ran);
}

TEST(TaskQueueStopped, AbandonLeavesARunningLoopAlone) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  // A completed call proves that the loop is running before Abandon is called; otherwise Abandon
  // could meet a loop that has not started.
  ASSERT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
  queue.Abandon();
  EXPECT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
}

TEST(TaskQueueStopped, CallWaitingBehindTheExitTaskIsWokenWithFalse) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  std::atomic<bool> ran{false};
  std::future<bool> caller;
  {
    Gate gate(queue);
    // Posted while the loop is parked, so the exit task stands ahead of the call made next.
    queue.NotifyExit();
    caller = std::async(std::launch::async, [&] {
      return queue.RunInLoopAndWait([&] { ran = true; }, loop::TaskQueue::kNoTimeout);
    });
    // Give the call time to post and wait behind the exit task.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(caller.wait_for(0ms), std::future_status::timeout);
  }
  ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(caller.get());
  EXPECT_FALSE(ran);
}

TEST(TaskQueueStopped, CallPostedBeforeTheExitTaskStillRuns) {
  loop::TaskQueue queue;
  bool ran = false;
  // The loop is not running yet, so the call stays listed until Run.
  auto caller = std::async(std::launch::async, [&] {
    return queue.RunInLoopAndWait(
        [&] {
          ran = true;
          // The exit is requested from inside the waiting call's own function, which has already
          // been taken by the loop, so its caller must still get true.
          queue.NotifyExit();
        },
        loop::TaskQueue::kNoTimeout);
  });
  std::this_thread::sleep_for(100ms);
  queue.Run();
  ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(caller.get());
  EXPECT_TRUE(ran);
}

// Many waiting callers while the loop is told to exit: each call either ran
// its function and returned true, or did not run it and returned false; none
// hangs, and once one caller is refused, its later calls are refused too.
TEST(TaskQueueStopped, ExitRacingWithWaitingCallersNeverHangsOrLies) {
  struct Call {
    // Shared with the queued function, so a function run after its call was refused would still
    // write to live memory and show up as ran with a false result.
    std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
    bool result = false;
  };
  constexpr int kThreads = 8;
  loop::TaskQueue queue;
  LoopThread thread(queue);
  // Sized up front so that the elements never move; each thread appends only to its own vector,
  // and they are read after the joins, so no lock is needed.
  std::vector<std::vector<Call>> calls(kThreads);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&queue, &mine = calls[t]] {
      // Calls until refused, then once more: a stopped loop keeps refusing.
      bool refused = false;
      while (true) {
        Call call;
        call.result =
            queue.RunInLoopAndWait([ran = call.ran] { *ran = true; }, loop::TaskQueue::kNoTimeout);
        mine.push_back(call);
        if (refused) break;
        refused = !call.result;
      }
    });
  }
  std::this_thread::sleep_for(50ms);
  queue.NotifyExit();
  for (auto& c : callers) c.join();

  size_t completed = 0;
  for (const auto& mine : calls) {
    // Each caller stops one call after its first refusal, so the last two entries are both
    // refusals and there are at least two.
    ASSERT_GE(mine.size(), 2u);
    EXPECT_FALSE(mine[mine.size() - 1].result);
    EXPECT_FALSE(mine[mine.size() - 2].result);
    for (const auto& call : mine) {
      ASSERT_EQ(call.result, call.ran->load());
      completed += call.result;
    }
  }
  // Without a call completed before the exit, the comparison above would have covered refusals
  // only.
  EXPECT_GT(completed, 0u);
}

}  // namespace
