#pragma once

#include <cstdint>

namespace ovm {

// Mirrored VM networking needs Windows 10 (NT major 10) build 22621 or later.
constexpr bool MirroredNetworkSupported(uint32_t major, uint32_t build) {
  return major == 10 && build >= 22621;
}

}  // namespace ovm
