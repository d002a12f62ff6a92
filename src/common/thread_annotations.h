#pragma once

// Lock rules as code: clang's thread-safety analysis (-Wthread-safety) checks
// them; under GCC they expand to nothing.
//
//   std::mutex mutex_;
//   int count_ PIVORA_GUARDED_BY(mutex_) = 0;
//   void BumpLocked() PIVORA_REQUIRES(mutex_);
//   void Bump() PIVORA_EXCLUDES(mutex_);
#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(guarded_by)
#define PIVORA_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef PIVORA_THREAD_ANNOTATION
#define PIVORA_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (its name shows in the analysis' messages).
#define PIVORA_CAPABILITY(name) PIVORA_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define PIVORA_SCOPED_CAPABILITY PIVORA_THREAD_ANNOTATION(scoped_lockable)
// A field read and written only with the lock held.
#define PIVORA_GUARDED_BY(lock) PIVORA_THREAD_ANNOTATION(guarded_by(lock))
// A pointer field whose target is read and written only with the lock held.
#define PIVORA_PT_GUARDED_BY(lock) PIVORA_THREAD_ANNOTATION(pt_guarded_by(lock))
// Lock order: this lock is taken before / after the other lock(s).
#define PIVORA_ACQUIRED_BEFORE(...) PIVORA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define PIVORA_ACQUIRED_AFTER(...) PIVORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function called only with the lock(s) held.
#define PIVORA_REQUIRES(...) PIVORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the lock(s) itself: not to be called with them held.
#define PIVORA_EXCLUDES(...) PIVORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes, gives back or tries to take the lock(s).
#define PIVORA_ACQUIRE(...) PIVORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PIVORA_RELEASE(...) PIVORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PIVORA_TRY_ACQUIRE(...) PIVORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
