#pragma once

#include <thread>

#include "loop/task_queue.h"

namespace loop_test {

// Runs a queue on a thread of its own; stops and joins it when destroyed.
class LoopThread {
 public:
  explicit LoopThread(loop::TaskQueue& queue) : queue_(queue), thread_([this] { queue_.Run(); }) {}
  ~LoopThread() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    queue_.NotifyExit();
    thread_.join();
  }

 private:
  loop::TaskQueue& queue_;
  std::thread thread_;
};

}  // namespace loop_test
