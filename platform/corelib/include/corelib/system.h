#pragma once

#include <cstdint>

#include "corelib/export.h"

namespace base::system {

// The NT version from ntdll's RtlGetNtVersionNumbers, which no compatibility
// shim changes; the build number without the build-kind bits (top four).
// False (and zeros) when it cannot be read.
CORELIB_API bool GetNtVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build);
// NT 6.1.
CORELIB_API bool IsWin7();

class CORELIB_API PrivilegeToken {
 public:
  // Switches the named privilege (e.g. SE_DEBUG_NAME) of the current process
  // token on or off; true when it is switched as asked, false for an unknown
  // name or a privilege the token does not hold.
  static bool AdjustPrivilegeToken(bool enable, const wchar_t* privilege);
};

}  // namespace base::system
