#include "report/thread_pool.h"

#include <utility>

#include "common/scope_guard.h"

ThreadPool::ThreadPool(size_t workers, std::string name) : name_(std::move(name)) {
  workers_.reserve(workers);
  // When a start fails, joinable threads must not reach the vector's destructor.
  ScopeGuard join_started([this] { StopAndJoin(); });
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
  join_started.Dismiss();
}

ThreadPool::~ThreadPool() { StopAndJoin(); }

void ThreadPool::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(Task{std::move(fn), std::string()});
  }
  work_cv_.notify_one();
}

void ThreadPool::WorkerLoop(size_t /*index*/) {
  std::unique_lock lock(mutex_);
  while (true) {
    work_cv_.wait(lock, [this] { return !tasks_.empty() || stop_; });
    // Leaves only with an empty queue: the destructor drains.
    if (tasks_.empty()) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task.fn();
    lock.lock();
  }
}

void ThreadPool::StopAndJoin() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (auto& worker : workers_) worker.join();
}
