/*
 * Measures how long a posted task takes to start and how many tasks per second get through, for
 * the loop's task queue and for two plain queues. Each contender sits behind one small interface,
 * so the same two measuring functions drive all three. A contender starts its consumer thread when
 * built and joins it when destroyed, and the measuring functions return only after their tasks
 * have run. The figures are medians over the rounds, so a single disturbed round has little
 * weight.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <type_traits>

#include "bench.h"
#include "figure_line.h"
#include "loop/task_queue.h"
#include "loop/xstd_condition_variable.h"
#include "loop/xstd_mutex.h"

namespace bench {

namespace {

// The queue under test, seen the same way for every contender: posting from
// any thread, one consumer thread, started and stopped by the object.
class Queue {
 public:
  virtual ~Queue() = default;
  virtual void Post(std::function<void()> fn) = 0;
};

struct LatencyFigures {
  double p50_us;
  double p99_us;
};

class TaskQueueUnderTest : public Queue {
 public:
  TaskQueueUnderTest() : thread_([this] { queue_.Run(); }) {}
  ~TaskQueueUnderTest() override {
    // join blocks until Run returns, so the exit has to be requested first.
    queue_.NotifyExit();
    thread_.join();
  }
  void Post(std::function<void()> fn) override { queue_.RunInLoop(std::move(fn)); }

 private:
  loop::TaskQueue queue_;
  // Declared after queue_, so the queue is fully built before the new thread calls Run on it.
  std::thread thread_;
};

// The baseline: a deque under a mutex with a condition variable, one consumer.
// With std::mutex and std::condition_variable it is the plain queue; with the
// loop's own xstd primitives it shows what those cost on this system.
template <typename Mutex, typename CondVar>
class PlainQueue : public Queue {
 public:
  PlainQueue() : thread_([this] { Consume(); }) {}
  ~PlainQueue() override {
    {
      // Setting the flag under the mutex keeps it from falling between the consumer's check and
      // its wait, where the notification would be lost and the join would hang.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  // Runs tasks in posting order until stop_ is set. Stopping wins over a filled queue: tasks still
  // queued then are dropped, which costs nothing here because both measurements wait for their
  // last task.
  void Consume() {
    std::unique_lock lock(mutex_);
    while (true) {
      while (!stop_ && tasks_.empty()) Wait(lock);
      if (stop_) return;
      // The task is taken out and the mutex released before it runs, so producers can post
      // meanwhile and a task could itself post without deadlock.
      auto fn = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  // The two condition variables take different arguments, and if constexpr discards the branch
  // that does not fit. A wake-up without work is harmless, since the loop in Consume checks again.
  void Wait(std::unique_lock<Mutex>& lock) {
    if constexpr (std::is_same_v<CondVar, xstd::condition_variable>) {
      cv_.wait(lock, INFINITE);
    } else {
      cv_.wait(lock);
    }
  }

  Mutex mutex_;
  CondVar cv_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stop_ = false;                        // guarded by mutex_
  // Has to stay the last member: Consume starts during construction and uses all the members
  // above.
  std::thread thread_;
};

using StdQueue = PlainQueue<std::mutex, std::condition_variable>;
using XstdQueue = PlainQueue<xstd::mutex, xstd::condition_variable>;

constexpr int kRounds = 5;
constexpr int kLatencySamples = 20000;
constexpr int kThroughputTasks = 1'000'000;

// Post-to-run latency: one task at a time, the next posted once the last ran.
LatencyFigures MeasureLatency(Queue& queue, int samples) {
  std::vector<double> latencies(samples);
  // -1 matches no sample, so the wait for sample 0 cannot end before its task has run.
  std::atomic<int> done{-1};
  for (int i = 0; i < samples; ++i) {
    const auto posted = Clock::now();
    queue.Post([&, i, posted] {
      latencies[i] = std::chrono::duration<double, std::micro>(Clock::now() - posted).count();
      // The release store pairs with the acquire load below, so the latency written just before is
      // visible to the posting thread when it sorts.
      done.store(i, std::memory_order_release);
    });
    while (done.load(std::memory_order_acquire) != i) {
    }
  }
  std::sort(latencies.begin(), latencies.end());
  // With 20000 samples these are the sorted entries 10000 and 19800.
  return {latencies[samples / 2], latencies[samples * 99 / 100]};
}

// Tasks per second with `producers` threads posting `tasks` in all.
double MeasureThroughput(Queue& queue, int producers, int tasks) {
  std::atomic<int> ran{0};
  // Integer division may drop a remainder, so the wait and the rate use total: 10 tasks from 4
  // producers become 2 each, 8 in all.
  const int per_producer = tasks / producers;
  const int total = per_producer * producers;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < per_producer; ++i) {
        queue.Post([&] { ran.fetch_add(1, std::memory_order_relaxed); });
      }
    });
  }
  // The join only shows that everything is posted. The loop after it waits for the last run, which
  // also keeps ran alive while tasks still refer to it.
  for (auto& t : threads) t.join();
  while (ran.load(std::memory_order_relaxed) != total) std::this_thread::yield();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return total / seconds;
}

}  // namespace

void RunQueueBench() {
  struct Figures {
    std::vector<double> p50, p99, one_producer, four_producers;
  };
  constexpr int kContenders = 3;
  Figures figures[kContenders];
  // Alternating rounds so that all see the same machine state.
  for (int round = 0; round < kRounds; ++round) {
    for (int c = 0; c < kContenders; ++c) {
      // Destroyed at the end of each turn, so no other contender's consumer thread runs during a
      // measurement.
      std::unique_ptr<Queue> queue;
      if (c == 0) queue = std::make_unique<TaskQueueUnderTest>();
      if (c == 1) queue = std::make_unique<StdQueue>();
      if (c == 2) queue = std::make_unique<XstdQueue>();
      Figures& f = figures[c];
      const auto latency = MeasureLatency(*queue, kLatencySamples);
      f.p50.push_back(latency.p50_us);
      f.p99.push_back(latency.p99_us);
      f.one_producer.push_back(MeasureThroughput(*queue, 1, kThroughputTasks));
      f.four_producers.push_back(MeasureThroughput(*queue, 4, kThroughputTasks));
    }
  }
  std::printf("main loop: loop::TaskQueue vs a plain queue (deque, mutex, condition variable,\n");
  std::printf("  one consumer) on std primitives, and the same plain queue on xstd primitives\n");
  std::printf("  (median of %d rounds; latency: %d one-at-a-time posts; throughput: %d tasks;\n",
              kRounds, kLatencySamples, kThroughputTasks);
  std::printf("  ratio = TaskQueue's cost / plain std queue's cost, above 1 is slower)\n");
  std::printf("  %-26s %11s %11s %11s %7s\n", "figure", "TaskQueue", "plain std", "plain xstd",
              "ratio");
  // The ratio is a cost ratio for both kinds of figure: a latency of 3 against 2 gives a / b =
  // 1.50, and a throughput of 500 against 1000 gives b / a = 2.00.
  const auto row = [](const char* name, const std::vector<double>& ours,
                      const std::vector<double>& plain_std, const std::vector<double>& plain_xstd,
                      bool lower_is_better, double scale) {
    const double a = Median(ours) * scale, b = Median(plain_std) * scale;
    std::printf("  %-26s %11.2f %11.2f %11.2f %7.2f\n", name, a, b, Median(plain_xstd) * scale,
                lower_is_better ? a / b : b / a);
    PrintFigureLine((std::string("main loop: ") + name).c_str(), a, "", "plain std queue", b);
  };
  const Figures& t = figures[0];
  const Figures& s = figures[1];
  const Figures& x = figures[2];
  row("latency p50 (us)", t.p50, s.p50, x.p50, true, 1);
  row("latency p99 (us)", t.p99, s.p99, x.p99, true, 1);
  row("1 producer (k tasks/s)", t.one_producer, s.one_producer, x.one_producer, false, 1e-3);
  row("4 producers (k tasks/s)", t.four_producers, s.four_producers, x.four_producers, false, 1e-3);
}

}  // namespace bench
