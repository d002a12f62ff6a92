#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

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
    // Formatted on the caller's stack: a usual line needs no heap memory.
    fmt::memory_buffer line;
    try {
      fmt::format_to(fmt::appender(line), "{}[{}.{}][{}]: ", tag(), thread_id, pid(),
                     function != nullptr ? function : "");
      fmt::format_to(fmt::appender(line), format, std::forward<Args>(args)...);
    } catch (const std::exception& e) {
      line.clear();
      const std::string_view what = e.what();
      line.append(what.data(), what.data() + what.size());
    }
    Queue(std::string_view(line.data(), line.size()));
  }

  cclog(const cclog&) = delete;
  cclog& operator=(const cclog&) = delete;

 private:
  cclog();
  ~cclog();

  // Appends the line, ended by CRLF, to the writer's queue.
  void Queue(std::string_view line);

  std::string tag_;
  std::atomic<bool> enabled_{true};
  std::unique_ptr<CclogWriter> writer_;
};

}  // namespace oskvar
