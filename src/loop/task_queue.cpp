#include "loop/task_queue.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "loop/xstd_condition_variable.h"
#include "loop/xstd_mutex.h"

namespace loop {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kIdleWaitNs = 1'000'000'000;
constexpr int64_t kProbeEveryNs = 10'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whole milliseconds, rounded down, at least 1; INFINITE and beyond wait
// without limit.
uint32_t ToWaitMs(int64_t ns) {
  const int64_t ms = ns / kNsPerMs;
  if (ms < 1) return 1;
  if (ms >= static_cast<int64_t>(INFINITE)) return INFINITE;
  return static_cast<uint32_t>(ms);
}

}  // namespace

// Shared by a waiting caller and the task it posted, so either may end first.
struct TaskQueue::WaitCall {
  std::atomic<bool> done{false};
  // Set by the caller when it gives up, or by the loop when the task can no
  // longer run; a task that has not started then does nothing.
  std::atomic<bool> abandoned{false};
  xstd::mutex mutex;
  xstd::condition_variable cv;
  WaitList::iterator entry;  // guarded by the queue's mutex_
};

TaskQueue::TaskItem::TaskItem(std::function<void()>&& fn, int64_t due_ns)
    : due_ns_(due_ns), fn_(std::move(fn)) {}

void TaskQueue::TaskItem::Cancel() { cancelled_.exchange(true); }
void TaskQueue::TaskItem::Enable() { enabled_.exchange(true); }
void TaskQueue::TaskItem::Disable() { enabled_.exchange(false); }

void TaskQueue::TaskItem::SetInterval(std::chrono::nanoseconds interval) {
  interval_ns_.store(interval.count());
}

void TaskQueue::TaskItem::SetInterval(uint32_t interval_ms) {
  interval_ns_.store(static_cast<int64_t>(interval_ms) * kNsPerMs);
}

TaskQueue::TaskQueue() {
  cv_ = std::make_shared<xstd::condition_variable>();
  mutex_ = std::make_shared<xstd::mutex>();
}

TaskQueue::TaskQueue(std::string name) : TaskQueue() { name_ = std::move(name); }

TaskQueue::~TaskQueue() = default;

void TaskQueue::OnLoopStart() {}
void TaskQueue::OnLoopStop() {}

void TaskQueue::RunInLoop(std::function<void()>&& fn) {
  if (!fn) return;
  bool idle;
  {
    std::lock_guard lock(*mutex_);
    posted_.push_back(std::move(fn));
    idle = idle_waiting_;
  }
  WakeIfIdle(idle);
}

bool TaskQueue::RunInLoopAndWait(std::function<void()>&& fn,
                                 const std::chrono::nanoseconds& timeout, bool /*flag*/) {
  if (!fn) return false;
  if (GetCurrentThreadId() == loop_thread_id_.load(std::memory_order_relaxed)) {
    fn();
    return true;
  }

  auto call = std::make_shared<WaitCall>();
  std::function<void()> task([this, call, fn = std::move(fn)] { RunWaitedTask(*call, fn); });
  bool idle;
  {
    // Checking the stop and listing the task under one lock: the exit task
    // either sees this call among the waiters or this call sees the stop.
    std::lock_guard lock(*mutex_);
    if (stopped_) return false;
    posted_.push_back(std::move(task));
    call->entry = waits_.insert(waits_.end(), call);
    idle = idle_waiting_;
  }
  WakeIfIdle(idle);

  std::unique_lock lock(call->mutex);
  while (!call->done && !call->abandoned) {
    if (timeout.count() <= 0) break;
    if (!call->cv.wait(lock, ToWaitMs(timeout.count()))) break;
  }
  const bool done = call->done;
  if (!done) call->abandoned = true;
  return done;
}

std::shared_ptr<TaskQueue::ITaskTimer> TaskQueue::AddTimer(
    std::function<void()>&& fn, std::chrono::steady_clock::time_point due,
    std::chrono::nanoseconds interval) {
  if (!fn) return nullptr;
  auto task = std::make_shared<TaskItem>(
      std::move(fn),
      std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
  task->interval_ns_ = interval.count();
  task->periodic_ = interval.count() > 0;
  bool idle;
  {
    std::lock_guard lock(*mutex_);
    InsertTimerLocked(task);
    idle = idle_waiting_;
  }
  WakeIfIdle(idle);
  return task;
}

void TaskQueue::NotifyExit() {
  RunInLoop([this] { ClearRunning(); });
}

void TaskQueue::Abandon() {
  {
    std::lock_guard lock(*mutex_);
    if (running_) return;
  }
  ClearRunning();
}

void TaskQueue::Run() {
  {
    std::lock_guard lock(*mutex_);
    if (running_ || stopped_) return;
    running_ = true;
    loop_thread_id_ = GetCurrentThreadId();
  }
  OnLoopStart();
  while (running_) {
    RunPendingTasks();
    if (!running_) break;
    std::unique_lock lock(*mutex_);
    if (running_ && posted_.empty()) IdleWaitLocked(lock);
  }
  OnLoopStop();
  loop_thread_id_ = 0;
}

uint32_t TaskQueue::GranularityMs() const {
  std::lock_guard lock(*mutex_);
  return granularity_ms_;
}

void TaskQueue::SetIdleWaitObserver(IdleWaitObserver observer) {
  idle_wait_observer_ = std::move(observer);
}

void TaskQueue::RunPendingTasks() {
  while (running_) {
    std::function<void()> posted;
    std::shared_ptr<TaskItem> timer;
    {
      std::lock_guard lock(*mutex_);
      if (!posted_.empty()) {
        posted = std::move(posted_.front());
        posted_.pop_front();
      }
    }
    if (posted) posted();
    if (has_timers_.load(std::memory_order_relaxed)) {
      std::lock_guard lock(*mutex_);
      if (!timers_.empty() && timers_.front()->due_ns_ <= NowNs()) {
        timer = std::move(timers_.front());
        timers_.pop_front();
        has_timers_ = !timers_.empty();
      }
    }
    if (!posted && !timer) return;
    if (timer && !timer->cancelled_) {
      if (timer->enabled_) timer->fn_();
      // Only this pass holding it means nobody can cancel it any more.
      if (timer->periodic_ && timer.use_count() >= 2) RescheduleTimer(timer);
    }
  }
}

void TaskQueue::RescheduleTimer(const std::shared_ptr<TaskItem>& task) {
  task->due_ns_ += task->interval_ns_;
  bool idle;
  {
    std::lock_guard lock(*mutex_);
    InsertTimerLocked(task);
    idle = idle_waiting_;
  }
  WakeIfIdle(idle);
}

void TaskQueue::WakeIfIdle(bool idle) {
  // The loop set the flag under mutex_ before sleeping and the caller read it
  // under mutex_ after listing its work: a sleeping loop is always woken.
  if (idle) cv_->notify_one();
}

void TaskQueue::InsertTimerLocked(const std::shared_ptr<TaskItem>& task) {
  auto later = std::find_if(timers_.begin(), timers_.end(),
                            [&](const auto& t) { return t->due_ns_ > task->due_ns_; });
  timers_.insert(later, task);
  has_timers_ = true;
}

void TaskQueue::IdleWaitLocked(std::unique_lock<xstd::mutex>& lock) {
  const int64_t now = NowNs();
  const int64_t deadline = timers_.empty() ? now + kIdleWaitNs : timers_.front()->due_ns_;
  if (deadline <= now) return;

  if (next_probe_ns_ > now) {
    const int64_t remaining = deadline - NowNs();
    if (remaining <= 0) return;
    const uint32_t wait_ms =
        remaining >= kNsPerMs ? static_cast<uint32_t>(remaining / kNsPerMs) : 1;
    IdleWaitOnCv(lock, wait_ms);
    return;
  }

  // Probe: how long a 1-ms wait really takes on this system.
  if (IdleWaitOnCv(lock, 1)) return;
  next_probe_ns_ = now + kProbeEveryNs;
  const int64_t elapsed = NowNs() - now;
  const int64_t elapsed_ms = (elapsed + kNsPerMs - 1) / kNsPerMs;
  granularity_ms_ = static_cast<uint32_t>(std::min<int64_t>(elapsed_ms, granularity_cap_ms_));
}

bool TaskQueue::IdleWaitOnCv(std::unique_lock<xstd::mutex>& lock, uint32_t wait_ms) {
  if (idle_wait_observer_) idle_wait_observer_(wait_ms);
  idle_waiting_ = true;
  const bool woken = cv_->wait(lock, wait_ms);
  idle_waiting_ = false;
  return woken;
}

void TaskQueue::ClearRunning() {
  WaitList waits;
  {
    std::lock_guard lock(*mutex_);
    running_ = false;
    stopped_ = true;
    waits.swap(waits_);
  }
  // Their tasks lie behind this one and will never run.
  for (const auto& call : waits) {
    std::lock_guard lock(call->mutex);
    call->abandoned = true;
    call->cv.notify_one();
  }
}

void TaskQueue::RunWaitedTask(WaitCall& call, const std::function<void()>& fn) {
  {
    std::lock_guard lock(*mutex_);
    waits_.erase(call.entry);
  }
  {
    std::lock_guard lock(call.mutex);
    if (call.abandoned) return;
  }
  fn();
  std::lock_guard lock(call.mutex);
  call.done = true;
  call.cv.notify_one();
}

}  // namespace loop
