#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "loop/xstd_mutex.h"

namespace xstd {

// Windows condition variable paired with xstd::mutex.
class condition_variable {
 public:
  condition_variable() = default;
  condition_variable(const condition_variable&) = delete;
  condition_variable& operator=(const condition_variable&) = delete;

  // Sleeps with `lock` released for at most `timeout_ms` milliseconds
  // (INFINITE: no limit). True when woken before the time-out, which includes
  // spurious wake-ups: callers re-check their condition.
  bool wait(std::unique_lock<mutex>& lock, uint32_t timeout_ms) {
    return SleepConditionVariableSRW(&cv_, lock.mutex()->native_handle(), timeout_ms, 0) != FALSE;
  }

  void notify_one() { WakeConditionVariable(&cv_); }

 private:
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

}  // namespace xstd
