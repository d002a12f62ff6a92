#pragma once

#include <windows.h>

#include <atomic>

#include "common/debug_check.h"

// Remembers one thread and tells whether the caller is that thread: for
// classes whose objects only one thread may use. Bound to the constructing
// thread, or (kFirstCheck) to the first thread that checks; Detach() lets the
// next check bind again, for an object handed to another thread. Checks from
// several threads at once are safe.
class ThreadChecker {
 public:
  enum class Binding { kConstructingThread, kFirstCheck };

  explicit ThreadChecker(Binding binding = Binding::kConstructingThread)
      : thread_id_(binding == Binding::kConstructingThread ? GetCurrentThreadId() : 0) {}
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True on the bound thread; an unbound checker binds to the caller.
  bool CalledOnValidThread() const {
    const DWORD self = GetCurrentThreadId();
    DWORD bound = 0;
    // No thread has the id 0: it stands for "unbound".
    if (thread_id_.compare_exchange_strong(bound, self)) return true;
    return bound == self;
  }

  void Detach() { thread_id_.store(0); }

 private:
  mutable std::atomic<DWORD> thread_id_;
};

// Debug builds only: the caller must be the checker's thread.
#define PIVORA_DCHECK_CALLED_ON_VALID_THREAD(checker) PIVORA_DCHECK((checker).CalledOnValidThread())
