#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "corelib/export.h"

namespace base::misc {

// A named periodic check. The time of the last check that was due is kept as
// a REG_QWORD (milliseconds since 1601-01-01 UTC, system time) named `name`
// under `hive`\<MultiInst settings root>\Duration.
class CORELIB_API Duration {
 public:
  Duration(const std::wstring& name, HKEY hive);
  // True when at least interval_ms milliseconds have passed since the last
  // check that returned true, when none was recorded, or when the recorded
  // time lies in the future (the clock was set back); records now when true.
  // A time that cannot be recorded still gives true.
  bool CheckElapsed(uint64_t interval_ms);

 private:
  std::wstring name_;
  HKEY hive_;
};

}  // namespace base::misc
