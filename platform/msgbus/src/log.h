#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace msgbus {

enum class LogLevel { kError, kWarning, kInfo };

// The library's own log: the debugger output, plus the file named by
// PIVORA_IPC_LOG when that is set. Never throws.
void WriteLog(LogLevel level, std::string_view text);

template <typename... Args>
void Log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  try {
    WriteLog(level, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
    // A log line that cannot be formatted is dropped, never fatal.
  }
}

}  // namespace msgbus
