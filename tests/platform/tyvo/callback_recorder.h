#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tyvo/tyvo_api.h"

namespace tyvo_test {

// Collects what the library hands to its callbacks. The callbacks are plain
// function pointers, so the recorder is process-wide.
class CallbackRecorder {
 public:
  struct Entry {
    bool is_report;
    uint32_t value;  // level or report code
    std::wstring text;
    DWORD thread_id;
  };

  static CallbackRecorder& Instance();
  static void OnLog(uint32_t level, const wchar_t* text);
  static void OnReport(uint32_t code, const wchar_t* text);

  std::vector<Entry> Entries();
  void Clear();
  // Waits until an entry satisfies `match`.
  bool WaitFor(const std::function<bool(const Entry&)>& match);
  // Runs inside every callback, on the library's thread.
  void SetHook(std::function<void()> hook);

 private:
  void Add(Entry entry);

  std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_
  std::function<void()> hook_;  // guarded by mutex_
};

}  // namespace tyvo_test
