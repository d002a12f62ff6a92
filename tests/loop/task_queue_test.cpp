/*
 * Tests loop::TaskQueue: posting order, exit, empty functions, repeated Run calls, hooks,
 * independent instances and idle waiting. Some tests post work and an exit first and then call Run
 * directly, which makes them deterministic. Others use LoopThread, which runs the queue on its own
 * thread and joins it on destruction, so data written by the loop can be read afterwards without a
 * lock.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loop/main_loop_context.h"
#include "loop/task_queue.h"
#include "loop_thread.h"

namespace {

using namespace std::chrono_literals;
using loop_test::LoopThread;

TEST(TaskQueue, TasksPostedBeforeRunRunInPostingOrderOnTheLoopThread) {
  loop::TaskQueue queue;
  std::vector<int> order;
  std::vector<DWORD> threads;
  for (int i = 0; i < 5; ++i) {
    queue.RunInLoop([&, i] {
      order.push_back(i);
      threads.push_back(GetCurrentThreadId());
    });
  }
  // The exit is queued behind the five tasks, so Run executes them first and then returns.
  queue.NotifyExit();
  DWORD loop_thread = 0;
  std::thread runner([&] {
    loop_thread = GetCurrentThreadId();
    queue.Run();
  });
  runner.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (DWORD id : threads) EXPECT_EQ(id, loop_thread);
}

TEST(TaskQueue, ExitStopsTheLoopForGoodAndLaterTasksNeverRun) {
  loop::TaskQueue queue;
  bool a = false, b = false, c = false;
  queue.RunInLoop([&] { a = true; });
  queue.NotifyExit();
  // Posted behind the exit, so this task is never reached.
  queue.RunInLoop([&] { b = true; });
  queue.Run();
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);

  // A stopped loop is not restarted: what lies behind the exit task stays unrun.
  queue.RunInLoop([&] { c = true; });
  queue.Run();
  EXPECT_FALSE(b);
  EXPECT_FALSE(c);
}

TEST(TaskQueue, EmptyFunctionsAreNeitherPostedNorWaitedFor) {
  loop::TaskQueue queue;
  // A listed empty function would throw std::bad_function_call out of Run.
  queue.RunInLoop(std::function<void()>());
  queue.NotifyExit();
  EXPECT_NO_THROW(queue.Run());

  loop::TaskQueue running;
  LoopThread thread(running);
  // Returns false at once; waiting without a timeout for a task that was never posted would hang
  // the test.
  EXPECT_FALSE(running.RunInLoopAndWait(std::function<void()>(), loop::TaskQueue::kNoTimeout));
  EXPECT_EQ(running.AddTimer(std::function<void()>(), std::chrono::steady_clock::now()), nullptr);
}

TEST(TaskQueue, SecondRunWhileRunningReturnsAtOnce) {
  loop::TaskQueue queue;
  LoopThread thread(queue);
  // A completed round trip proves that the loop is already running, so the next Run really is a
  // second one.
  ASSERT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));

  auto other = std::async(std::launch::async, [&] { queue.Run(); });
  // If this Run started a loop of its own it would not return, and the wait would time out.
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);

  bool nested_returned = false;
  EXPECT_TRUE(queue.RunInLoopAndWait(
      [&] {
        // Called from inside a task, on the loop's own thread. It must return instead of nesting,
        // or this task would never finish.
        queue.Run();
        nested_returned = true;
      },
      loop::TaskQueue::kNoTimeout));
  EXPECT_TRUE(nested_returned);
  // The loop still serves work afterwards.
  EXPECT_TRUE(queue.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
}

// Records the hooks in the same list as the task, so one comparison shows their relative order.
// The list needs no lock because the test calls Run on its own thread.
class HookedQueue : public loop::TaskQueue {
 public:
  std::vector<std::string> events;

 protected:
  void OnLoopStart() override { events.push_back("start"); }
  void OnLoopStop() override { events.push_back("stop"); }
};

TEST(TaskQueue, HooksRunOnTheLoopThreadAroundAllTasks) {
  HookedQueue queue;
  queue.RunInLoop([&] { queue.events.push_back("task"); });
  queue.NotifyExit();
  queue.Run();
  EXPECT_EQ(queue.events, (std::vector<std::string>{"start", "task", "stop"}));
}

TEST(TaskQueue, InstancesRunIndependently) {
  loop::TaskQueue first, second;
  LoopThread first_thread(first), second_thread(second);
  DWORD first_id = 0, second_id = 0;
  ASSERT_TRUE(first.RunInLoopAndWait([&] { first_id = GetCurrentThreadId(); },
                                     loop::TaskQueue::kNoTimeout));
  ASSERT_TRUE(second.RunInLoopAndWait([&] { second_id = GetCurrentThreadId(); },
                                      loop::TaskQueue::kNoTimeout));
  // Waiting for each task to finish makes the two IDs readable here.
  EXPECT_NE(first_id, second_id);
  EXPECT_NE(first_id, GetCurrentThreadId());

  // Stopping one leaves the other serving.
  first_thread.Stop();
  // On a stopped queue the call must fail rather than wait forever, even with kNoTimeout.
  EXPECT_FALSE(first.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
  EXPECT_TRUE(second.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout));
}

TEST(TaskQueue, MainLoopIsNamedAndPlainQueuesAreNot) {
  EXPECT_EQ(ovm::loop::g_main_loop.Name(), "MainLoop");
  EXPECT_EQ(loop::TaskQueue().Name(), "");
}

TEST(TaskQueue, IdleLoopWakesAboutOnceASecondAfterAFirstOneMillisecondProbe) {
  loop::TaskQueue queue;
  std::vector<uint32_t> waits;  // written by the loop thread, read after join
  queue.SetIdleWaitObserver([&](uint32_t ms) { waits.push_back(ms); });
  {
    LoopThread thread(queue);
    // Long enough for the 1 ms probe and waits starting near 0, 1 and 2 seconds: about four
    // entries, within the 3 to 5 accepted.
    std::this_thread::sleep_for(2500ms);
  }
  ASSERT_GE(waits.size(), 3u);
  // The first wait asks for 1 ms in order to measure how long such a wait really takes.
  EXPECT_EQ(waits.front(), 1u);
  // The probe timed out, so the next probe is 10 s away: ordinary 1-s waits.
  for (size_t i = 1; i < waits.size(); ++i) {
    // A wait may be a little under a second, as time already spent counts against it, but not over
    // 1000 ms.
    EXPECT_GE(waits[i], 950u) << i;
    EXPECT_LE(waits[i], 1000u) << i;
  }
  EXPECT_LE(waits.size(), 5u);
  const uint32_t granularity = queue.GranularityMs();
  EXPECT_GE(granularity, 1u);
  EXPECT_LE(granularity, 15u);
}

TEST(TaskQueue, PostingWakesTheIdleLoopAtOnce) {
  loop::TaskQueue queue;
  // Atomic because the loop thread raises it while the test thread polls it.
  std::atomic<int> idle_waits{0};
  queue.SetIdleWaitObserver([&](uint32_t) { ++idle_waits; });
  LoopThread thread(queue);
  // Let it settle into its 1-s idle wait.
  while (idle_waits < 2) std::this_thread::sleep_for(10ms);
  // Extra time for the loop to be inside the wait, so that the post has to wake it.
  std::this_thread::sleep_for(50ms);

  const auto posted = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> ran;
  queue.RunInLoop([&] { ran.set_value(std::chrono::steady_clock::now()); });
  const auto latency = ran.get_future().get() - posted;
  // Without a wake-up the task would sit until the wait of about 1 s ran out, roughly 950 ms more;
  // 300 ms leaves room for scheduling yet still tells the two apart.
  EXPECT_LT(latency, 300ms);
}

}  // namespace
