#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include "corelib/export.h"

namespace oskvar {

// corelib's own logger: callers queue finished lines; a writer thread of the
// library appends them to its log file. Lines still queued at process exit
// are written before the library unloads.
class CORELIB_API cclog {
 public:
  static cclog& instance();
  static uint32_t pid();

  const std::string& tag() const { return tag_; }
  bool enabled() const { return enabled_; }
  // Where the writer appends the lines.
  std::wstring file_path() const;
  // Blocks until every line queued before the call is in the file.
  void Flush();

  template <typename... Args>
  void Log(fmt::format_string<Args...> format, const std::source_location& where,
           uint32_t thread_id, Args&&... args) {
    if (!enabled_) return;
    std::string line;
    try {
      std::string message = fmt::format(format, std::forward<Args>(args)...);
      line = fmt::format("{}[{}.{}][{}]: {}", tag(), thread_id, pid(), where.function_name(),
                         message);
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
  cclog();
  ~cclog();

  std::string tag_;
  bool enabled_ = true;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
  std::deque<std::string> queue_;  // guarded by lock_
};

}  // namespace oskvar
