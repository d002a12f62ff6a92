#pragma once

#include <cstdint>
#include <string>

#include "corelib/export.h"

namespace base::hardware_detect {

enum CpuType : int32_t {
  kCpuUnknown = 0,
  kCpuIntel = 1,
  kCpuAmd = 2,
  kCpuOther = 3,
  kCpuQualcomm = 4,
};

// "x64", "x86", "arm64", ...; machine selects the machine's own architecture
// rather than the process's.
CORELIB_API std::string GetArchitectureStr(bool machine);
CORELIB_API std::string GetWindowsManufacturer();
CORELIB_API std::string OsVersion();
CORELIB_API int32_t GetLogicalCpuCount();
CORELIB_API void CpuInfo(CpuType& type, std::string& model);
// 1 on, 0 off, -1 undetermined.
CORELIB_API int32_t GetHyperVState();
CORELIB_API int32_t GetVirtualizationState();
CORELIB_API int32_t GetVDIImageDiscType(bool refresh);
CORELIB_API int32_t GetVDIImageDiskBusType();
// Bit set of instruction-set extensions the CPU supports.
CORELIB_API uint32_t GetCPUSupportSpecialInstructionSet();

}  // namespace base::hardware_detect
