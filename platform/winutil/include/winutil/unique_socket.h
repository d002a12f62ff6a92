#pragma once

#include <winsock2.h>

#include "winutil/unique_any.h"

namespace winutil {

namespace traits {

struct Socket {
  using Type = SOCKET;
  static Type Invalid() noexcept { return INVALID_SOCKET; }
  static bool IsValid(Type s) noexcept { return s != INVALID_SOCKET; }
  static void Close(Type s) noexcept { closesocket(s); }
};

}  // namespace traits

// A Winsock socket; its users link ws2_32.
using UniqueSocket = UniqueAny<traits::Socket>;

}  // namespace winutil
