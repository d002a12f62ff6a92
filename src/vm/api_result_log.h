#pragma once

#include <cstdint>

#include "common/xfmt.h"
#include "log/log_adapter.h"

namespace ovm {

// Logs the result of one library call at info level, as an unsigned number,
// and passes it on: a failed call is logged like a successful one, before
// its result is tested.
inline int32_t LogApiResult(int32_t result, xfmt::format_string<uint32_t> message) {
  LogAdapter::Instance().Log(LogLevel::kInfo, message, static_cast<uint32_t>(result));
  return result;
}

}  // namespace ovm
