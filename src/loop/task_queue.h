#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "common/thread_annotations.h"

namespace xstd {
class mutex;
class condition_variable;
}  // namespace xstd

namespace loop {

// Single-threaded task loop: any thread hands it work, the one thread inside
// Run executes that work one task at a time, in posting order. Due timer
// tasks run between posted tasks. Instances are independent of each other.
class TaskQueue {
 public:
  // Control of a listed task from outside the loop.
  class ITaskCtrl {
   public:
    virtual void Cancel() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;

   protected:
    ~ITaskCtrl() = default;
  };

  class ITaskTimer : public ITaskCtrl {
   public:
    virtual void SetInterval(std::chrono::nanoseconds interval) = 0;
    virtual void SetInterval(uint32_t interval_ms) = 0;

   protected:
    ~ITaskTimer() = default;
  };

  // One timer task; always owned through std::shared_ptr, shared with the
  // handle AddTimer returns.
  class TaskItem final : public ITaskTimer {
   public:
    TaskItem(std::function<void()>&& fn, int64_t due_ns);

    void Cancel() override;
    void Enable() override;
    void Disable() override;
    void SetInterval(std::chrono::nanoseconds interval) override;
    void SetInterval(uint32_t interval_ms) override;

   private:
    friend class TaskQueue;

    std::atomic<int64_t> interval_ns_{0};
    // Steady-clock time at which the task falls due. Changed only while the
    // task is in no list, read under the owning queue's mutex_.
    int64_t due_ns_;
    std::function<void()> fn_;
    std::atomic<bool> periodic_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> enabled_{true};
  };

  // Length of each idle wait, in milliseconds; see SetIdleWaitObserver.
  using IdleWaitObserver = std::function<void(uint32_t wait_ms)>;

  // The time-out every caller of RunInLoopAndWait passes: 4,294,967,295 ms,
  // which the wait treats as unlimited.
  static constexpr std::chrono::nanoseconds kNoTimeout{4'294'967'295'000'000};

  TaskQueue();
  virtual ~TaskQueue();

  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Any thread. An empty fn is ignored. Tasks posted before Run wait for it;
  // tasks posted once the loop has stopped never run.
  void RunInLoop(std::function<void()>&& fn);

  // Any thread: runs fn on the loop thread and waits for it; true when fn ran
  // to its end within `timeout` (kNoTimeout: no limit). `flag` has no effect.
  // - Called on the loop thread (from a task): fn runs inline, true.
  // - Empty fn: false.
  // - Time-out: false; a task that had not started by then is skipped.
  // - Stopped loop: once the exit task has run, nothing posted runs any more,
  //   so a call from another thread returns false at once without running fn,
  //   and a call already waiting on a task that can no longer run is woken and
  //   returns false. Tasks posted before the exit task still run first.
  bool RunInLoopAndWait(std::function<void()>&& fn, const std::chrono::nanoseconds& timeout,
                        bool flag = false);

  // Any thread: lists fn as a timer task due at `due`, behind every timer task
  // due at the same time. A positive `interval` makes it periodic: it falls
  // due again every interval as long as someone other than the loop holds the
  // returned handle. An empty fn is refused (null).
  std::shared_ptr<ITaskTimer> AddTimer(std::function<void()>&& fn,
                                       std::chrono::steady_clock::time_point due,
                                       std::chrono::nanoseconds interval = {});

  // Any thread: posts the exit task. Tasks posted before it run first.
  void NotifyExit();

  // For a loop that will never be run (start-up failed after other threads
  // began posting): stops it at once without running anything, so that every
  // waiting RunInLoopAndWait caller returns false instead of waiting forever.
  // Does nothing once Run has started; NotifyExit ends a running loop.
  void Abandon();

  // Runs the loop on the calling thread until the exit task has run. Returns
  // at once when the loop already runs or has stopped (a stopped loop is
  // never restarted: what was posted behind the exit task stays unrun).
  void Run();

  const std::string& Name() const { return name_; }

  // Last measured granularity of the idle wait, whole milliseconds (1..15).
  uint32_t GranularityMs() const;

  // Set before Run. Called on the loop thread, with the queue's lock held,
  // just before each idle wait: it must not call into the queue.
  void SetIdleWaitObserver(IdleWaitObserver observer);

 protected:
  explicit TaskQueue(std::string name);

  // Loop-thread hooks around the passes of Run.
  virtual void OnLoopStart();
  virtual void OnLoopStop();

 private:
  struct WaitCall;
  using WaitList = std::list<std::shared_ptr<WaitCall>>;

  void RunPendingTasks();
  void RescheduleTimer(const std::shared_ptr<TaskItem>& task);
  void InsertTimerLocked(const std::shared_ptr<TaskItem>& task) PIVORA_REQUIRES(*mutex_);
  void IdleWaitLocked(std::unique_lock<xstd::mutex>& lock) PIVORA_REQUIRES(*mutex_);
  bool IdleWaitOnCv(std::unique_lock<xstd::mutex>& lock, uint32_t wait_ms) PIVORA_REQUIRES(*mutex_);
  void WakeIfIdle(bool idle);
  void ClearRunning();
  void RunWaitedTask(WaitCall& call, const std::function<void()>& fn);

  std::atomic<bool> running_{false};  // changed under mutex_
  // Windows id of the thread inside Run, 0 outside. Written by that thread;
  // only it can find its own id here.
  std::atomic<uint32_t> loop_thread_id_{0};
  // Posted tasks have no handle and always run, so they are kept as
  // bare functions: posting allocates nothing in the steady state.
  std::deque<std::function<void()>> posted_ PIVORA_GUARDED_BY(*mutex_);
  // Ascending due time.
  std::list<std::shared_ptr<TaskItem>> timers_ PIVORA_GUARDED_BY(*mutex_);
  // Whether timers_ holds anything; written under mutex_. Lets a pass skip
  // the lock when there are no timers: a timer added meanwhile is found by
  // the next pass or the idle wait, both of which look under the lock.
  std::atomic<bool> has_timers_{false};
  std::shared_ptr<xstd::mutex> mutex_;
  std::shared_ptr<xstd::condition_variable> cv_;
  std::string name_;
  int64_t next_probe_ns_ PIVORA_GUARDED_BY(*mutex_) = 0;
  uint32_t granularity_cap_ms_ PIVORA_GUARDED_BY(*mutex_) = 15;
  uint32_t granularity_ms_ PIVORA_GUARDED_BY(*mutex_) = 15;
  // Set by the exit task.
  bool stopped_ PIVORA_GUARDED_BY(*mutex_) = false;
  // Run sleeps on cv_: only then does listing work need to wake it.
  bool idle_waiting_ PIVORA_GUARDED_BY(*mutex_) = false;
  // Callers waiting on posted tasks.
  WaitList waits_ PIVORA_GUARDED_BY(*mutex_);
  IdleWaitObserver idle_wait_observer_;  // set before Run, read by the loop thread
};

}  // namespace loop
