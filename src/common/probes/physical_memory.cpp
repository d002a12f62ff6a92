/*
 * Asks Windows for its own figure only when the firmware's is missing or 0; if that fails too, the
 * zeroed status gives "0".
 */
#include "common/probes/physical_memory.h"

#include <windows.h>

#include <cmath>

namespace param {

std::string GetPhysicalMemoryGiB() {
  ULONGLONG kib = 0;
  if (!GetPhysicallyInstalledSystemMemory(&kib)) kib = 0;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (kib == 0) GlobalMemoryStatusEx(&status);
  return PhysicalMemoryGiBText(kib, status.ullTotalPhys);
}

std::string PhysicalMemoryGiBText(uint64_t installed_kib, uint64_t total_phys_bytes) {
  // KiB to GiB is a shift by 20: 16777216 gives "16".
  if (installed_kib != 0) return std::to_string(static_cast<int32_t>(installed_kib >> 20));
  const double gib = std::ceil(static_cast<double>(total_phys_bytes) * 9.313225746154785e-10);
  return std::to_string(static_cast<int32_t>(gib));
}

}  // namespace param
