/*
 * Collects what the library's log and report callbacks deliver, with the calling thread's id, so
 * that tests can inspect it or wait for it. The callbacks carry no context argument and so reach
 * the one shared instance, whose mutex guards entries and hook.
 */
#include "callback_recorder.h"

#include <chrono>

#include "test_support/wait.h"

namespace tyvo_test {

CallbackRecorder& CallbackRecorder::Instance() {
  static CallbackRecorder recorder;
  return recorder;
}

void CallbackRecorder::OnLog(uint32_t level, const wchar_t* text) {
  Instance().Add({false, level, text, GetCurrentThreadId()});
}

void CallbackRecorder::OnReport(uint32_t code, const wchar_t* text) {
  Instance().Add({true, code, text, GetCurrentThreadId()});
}

void CallbackRecorder::Add(Entry entry) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // Runs outside the lock, so a hook may use the recorder itself. The entry appears only after the
  // hook returns.
  if (hook) {
    hook();
  }
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<CallbackRecorder::Entry> CallbackRecorder::Entries() {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CallbackRecorder::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

bool CallbackRecorder::WaitFor(const std::function<bool(const Entry&)>& match) {
  return test_support::WaitUntil(
      [&] {
        // Entries returns a copy, so match runs without the lock held.
        for (const auto& entry : Entries()) {
          if (match(entry)) {
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(10));
}

void CallbackRecorder::SetHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace tyvo_test
