#pragma once

#include <windows.h>

#include "common/thread_annotations.h"

namespace xstd {

// Exclusive-only mutex over a slim reader/writer lock: cheaper than a critical
// section and usable with Windows condition variables. The lower-case members
// follow the standard Lockable names, so std::unique_lock and
// std::lock_guard work with it.
class PIVORA_CAPABILITY("mutex") mutex {
 public:
  mutex() = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  // Holders keep the lock for a few list operations only, so a short spin
  // usually gets it without sleeping; Wine's lock goes to sleep at once.
  void lock() PIVORA_ACQUIRE() {
    for (int i = 0; i < kSpins; ++i) {
      if (TryAcquireSRWLockExclusive(&lock_) != FALSE) return;
      YieldProcessor();
    }
    AcquireSRWLockExclusive(&lock_);
  }
  bool try_lock() PIVORA_TRY_ACQUIRE(true) { return TryAcquireSRWLockExclusive(&lock_) != FALSE; }
  void unlock() PIVORA_RELEASE() { ReleaseSRWLockExclusive(&lock_); }

  SRWLOCK* native_handle() { return &lock_; }

 private:
  static constexpr int kSpins = 64;

  SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace xstd
