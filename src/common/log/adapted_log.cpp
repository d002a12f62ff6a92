#include "common/log/adapted_log.h"

#include <windows.h>

#include "corelib/cclog.h"

void WriteToLogImpl(const std::string& text) {
  // The bare function name: GCC's std::source_location would name the whole
  // signature.
  oskvar::cclog::instance().Log("{}", "WriteToLogImpl", GetCurrentThreadId(), text);
}
