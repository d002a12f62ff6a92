#pragma once

#include <cstdint>

#include "corelib/export.h"

namespace base::system {

// The NT version from ntdll; false (and zeros) when it cannot be read.
CORELIB_API bool GetNtVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build);
CORELIB_API bool IsWin7();

class CORELIB_API PrivilegeToken {
 public:
  // Switches the named privilege of the current process token on or off;
  // true when it is switched as asked.
  static bool AdjustPrivilegeToken(bool enable, const wchar_t* privilege);
};

}  // namespace base::system
