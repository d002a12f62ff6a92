#pragma once

#include <cstdint>

// Severity of a log call; 0 and values above 4 are not levels.
enum class LogLevel : uint32_t {
  kError = 1,
  kWarning = 2,
  kInfo = 3,
  kDebug = 4,
};
