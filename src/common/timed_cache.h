#pragma once

#include <cstdint>
#include <mutex>

#include "common/thread_annotations.h"

// A value evaluated again only once `period_ns` nanoseconds have passed since
// its last evaluation. The mutex is held across the clock reading and the
// evaluation: callers that arrive meanwhile wait and then share the fresh
// result instead of evaluating once more each.
template <typename T>
class TimedCache {
 public:
  explicit TimedCache(int64_t period_ns) : period_ns_(period_ns) {}
  TimedCache(const TimedCache&) = delete;
  TimedCache& operator=(const TimedCache&) = delete;

  // `now()` gives a steady clock in nanoseconds; `evaluate()` the value. An
  // evaluation that throws leaves the cache as it was.
  template <typename Now, typename Evaluate>
  T Get(Now&& now, Evaluate&& evaluate) {
    std::lock_guard lock(mutex_);
    const int64_t at = now();
    if (evaluated_ && at - evaluated_at_ < period_ns_) return value_;
    value_ = evaluate();
    evaluated_at_ = at;
    evaluated_ = true;
    return value_;
  }

 private:
  const int64_t period_ns_;
  std::mutex mutex_;
  T value_ PIVORA_GUARDED_BY(mutex_){};
  int64_t evaluated_at_ PIVORA_GUARDED_BY(mutex_) = 0;
  bool evaluated_ PIVORA_GUARDED_BY(mutex_) = false;
};
