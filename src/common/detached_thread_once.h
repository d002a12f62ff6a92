#pragma once

#include <mutex>
#include <thread>
#include <utility>

#include "common/thread_annotations.h"

// The once-only start of a detached thread. The flag is set only once the
// thread has been created: a creation that fails leaves std::system_error to
// the caller, and a later call tries again.
class DetachedThreadOnce {
 public:
  template <typename Body>
  void Start(Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    std::thread(std::forward<Body>(body)).detach();
    started_ = true;
  }

 private:
  std::mutex mutex_;
  bool started_ PIVORA_GUARDED_BY(mutex_) = false;
};
