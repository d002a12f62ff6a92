#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "corelib/export.h"

namespace base::misc {

// A named periodic check whose last time is kept in the registry under `hive`.
class CORELIB_API Duration {
 public:
  Duration(const std::wstring& name, HKEY hive);
  // True when at least interval_ms milliseconds have passed since the last
  // check that returned true (or none was recorded); records now when true.
  bool CheckElapsed(uint64_t interval_ms);

 private:
  std::wstring name_;
  HKEY hive_;
};

}  // namespace base::misc
