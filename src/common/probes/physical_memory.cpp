#include "common/probes/physical_memory.h"

#include <windows.h>

#include <cmath>
#include <cstdint>

namespace param {

std::string GetPhysicalMemoryGiB() {
  ULONGLONG kib = 0;
  if (GetPhysicallyInstalledSystemMemory(&kib) && kib != 0) {
    return std::to_string(static_cast<int32_t>(kib >> 20));
  }
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatusEx(&status);
  const double gib = std::ceil(static_cast<double>(status.ullTotalPhys) * 9.313225746154785e-10);
  return std::to_string(static_cast<int32_t>(gib));
}

}  // namespace param
