#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include "corelib/export.h"

namespace oskvar {

class CclogWriter;

// corelib's own logger: callers queue finished lines; a writer thread of the
// library appends them, each ended by CRLF, to its log file
//   <MultiInst temporary directory>\logs\cclog_<exe name without extension>.log
// (the product context as it stands at the first instance() call). Lines
// still queued when the process exits (ExitProcess, a return from main) are
// written from corelib's detach; a terminated process loses them. Lines of
// processes with the same exe name go to one file, each line appended whole.
class CORELIB_API cclog {
 public:
  // The process-wide logger; its writer starts on the first call. It is never
  // destroyed, so modules may log until the process ends.
  static cclog& instance();
  static uint32_t pid();

  // "corelib".
  const std::string& tag() const { return tag_; }
  bool enabled() const { return enabled_; }
  // A disabled logger drops lines (queued ones are still written).
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // Where the writer appends the lines; empty when no log directory could be made
  // (lines are then dropped).
  std::wstring file_path() const;
  // Blocks until every line queued before the call is in the file.
  void Flush();

  // Queues "<tag>[<thread_id>.<pid>][<function name of where>]: <message>".
  // A formatting failure queues the exception's text instead.
  template <typename... Args>
  void Log(fmt::format_string<Args...> format, const std::source_location& where,
           uint32_t thread_id, Args&&... args) {
    Log(format, where.function_name(), thread_id, std::forward<Args>(args)...);
  }

  // The same with the function name given as text (std::source_location gives
  // the full signature with GCC).
  template <typename... Args>
  void Log(fmt::format_string<Args...> format, const char* function, uint32_t thread_id,
           Args&&... args) {
    if (!enabled_) return;
    std::string line;
    try {
      std::string message = fmt::format(format, std::forward<Args>(args)...);
      line = fmt::format("{}[{}.{}][{}]: {}", tag(), thread_id, pid(),
                         function != nullptr ? function : "", message);
    } catch (const std::exception& e) {
      line = e.what();
    }
    AcquireSRWLockExclusive(&lock_);
    queue_.push_back(std::move(line));
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&cv_);
  }

  cclog(const cclog&) = delete;
  cclog& operator=(const cclog&) = delete;

 private:
  friend class CclogWriter;

  cclog();
  ~cclog();

  std::string tag_;
  std::atomic<bool> enabled_{true};
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;  // wakes the writer; used with lock_
  std::deque<std::string> queue_;  // guarded by lock_
  std::unique_ptr<CclogWriter> writer_;
};

}  // namespace oskvar
