/*
 * Tests a scope guard, a thread checker and the debug-check macros. The thread tests compare
 * answers given on the test's own thread with answers from a second, short-lived one. What the
 * macro tests expect depends on the build: with NDEBUG the condition must stay unevaluated,
 * without it a false condition must end the process.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/debug_check.h"
#include "common/scope_guard.h"
#include "common/thread_checker.h"

namespace {

TEST(ScopeGuardTest, RunsAtTheEndOfTheScopeUnlessDismissed) {
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    ScopeGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        ScopeGuard guard([&] { ++runs; });
        throw std::runtime_error("step failed");
      },
      std::runtime_error);
  // The count goes from 1 to 2 because unwinding destroys the guard before the exception is
  // caught.
  EXPECT_EQ(runs, 2);
}

// Whether the checker accepts a call from a thread of its own.
bool CheckedOnOtherThread(const ThreadChecker& checker) {
  bool valid = false;
  // The join comes before valid is read, so the two threads never touch it at once.
  std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadCheckerTest, BindsToTheConstructingThreadByDefault) {
  const ThreadChecker checker;
  EXPECT_FALSE(CheckedOnOtherThread(checker));
  EXPECT_TRUE(checker.CalledOnValidThread());
}

TEST(ThreadCheckerTest, FirstCheckBindsAndDetachLetsTheNextCheckBindAgain) {
  ThreadChecker checker(ThreadChecker::Binding::kFirstCheck);
  // The helper's thread makes the first check and becomes the bound one, so this thread is refused
  // next.
  EXPECT_TRUE(CheckedOnOtherThread(checker));
  EXPECT_FALSE(checker.CalledOnValidThread());
  checker.Detach();
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CheckedOnOtherThread(checker));
}

#ifdef NDEBUG

TEST(DebugCheckTest, ReleaseBuildsDoNotEvaluateTheCondition) {
  int evaluated = 0;
  // Evaluating this would raise the count to 1.
  PIVORA_DCHECK(++evaluated == 0);
  EXPECT_EQ(evaluated, 0);
}

#else

TEST(DebugCheckTest, DebugBuildsEvaluateOnceAndPassATrueCondition) {
  int evaluated = 0;
  PIVORA_DCHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
}

TEST(DebugCheckDeathTest, AFalseConditionEndsTheProcessNamingTheCheck) {
  const ThreadChecker checker(ThreadChecker::Binding::kFirstCheck);
  // Binds the checker to a thread other than the one that runs the check below.
  std::thread([&] { checker.CalledOnValidThread(); }).join();
  EXPECT_EXIT(PIVORA_DCHECK_CALLED_ON_VALID_THREAD(checker),
              testing::ExitedWithCode(static_cast<int>(debug_check::kFailedExitCode)),
              "debug check failed: \\(checker\\).CalledOnValidThread\\(\\)");
}

#endif

}  // namespace
