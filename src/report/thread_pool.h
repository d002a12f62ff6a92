#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/thread_annotations.h"

// A fixed set of worker threads running posted tasks first in, first out.
// The destructor runs every task posted before it, then joins the workers; it
// must not run on one of them.
class ThreadPool {
 public:
  struct Task {
    std::function<void()> fn;
    std::string name;
  };

  // Throws std::system_error when a worker cannot be started.
  ThreadPool(size_t workers, std::string name);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Post(std::function<void()> fn);

  const std::string& Name() const { return name_; }

 private:
  void WorkerLoop(size_t index) PIVORA_EXCLUDES(mutex_);
  void StopAndJoin() PIVORA_EXCLUDES(mutex_);

  std::string name_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::atomic<bool> stop_{false};  // set under mutex_
  std::deque<Task> tasks_ PIVORA_GUARDED_BY(mutex_);
  std::vector<std::thread> workers_;
};
