#pragma once

#include <cstdint>
#include <string>

#include "corelib/export.h"

// Facts about the machine, read from CPUID and Win32 on each call (the disk
// facts are cached, see below). Undetermined states are -1.
namespace base::hardware_detect {

enum CpuType : int32_t {
  kCpuUnknown = 0,
  kCpuIntel = 1,
  kCpuAmd = 2,
  kCpuOther = 3,
  kCpuQualcomm = 4,
};

// Bits of GetCPUSupportSpecialInstructionSet. The AVX family counts only
// when the OS also saves its registers (XGETBV), i.e. when it can be used.
enum InstructionSetBit : uint32_t {
  kInstructionSse2 = 1u << 0,
  kInstructionSse3 = 1u << 1,
  kInstructionSsse3 = 1u << 2,
  kInstructionSse41 = 1u << 3,
  kInstructionSse42 = 1u << 4,
  kInstructionPopcnt = 1u << 5,
  kInstructionAes = 1u << 6,
  kInstructionAvx = 1u << 7,
  kInstructionAvx2 = 1u << 8,
  kInstructionFma3 = 1u << 9,
  kInstructionAvx512f = 1u << 10,
  kInstructionVmx = 1u << 11,  // Intel VT-x
  kInstructionSvm = 1u << 12,  // AMD-V
};

// "x64", "x86", "arm64", "arm", "ia64" or "unknown". machine selects the
// machine's native architecture (IsWow64Process2) rather than the process's.
CORELIB_API std::string GetArchitectureStr(bool machine);
// The computer's maker as the firmware reports it ("SystemManufacturer" under
// HKLM\HARDWARE\DESCRIPTION\System\BIOS); empty when not reported.
CORELIB_API std::string GetWindowsManufacturer();
// "<major>.<minor>.<build>" of the NT version, e.g. "10.0.22621"; empty when
// the version cannot be read.
CORELIB_API std::string OsVersion();
// Active logical processors of all processor groups.
CORELIB_API int32_t GetLogicalCpuCount();
// Type from the CPUID vendor ("GenuineIntel" 1, "AuthenticAMD" 2, any other 3;
// 4 on an ARM64 machine whose processor name mentions Qualcomm or Snapdragon);
// model from the CPUID brand string, else the registry's ProcessorNameString,
// without surrounding blanks.
CORELIB_API void CpuInfo(CpuType& type, std::string& model);
// 1 when the Microsoft hypervisor runs (CPUID hypervisor vendor
// "Microsoft Hv"), 0 when no hypervisor or another one runs.
CORELIB_API int32_t GetHyperVState();
// 1 when hardware virtualisation is usable: the Microsoft hypervisor runs, or
// the firmware has VT-x/AMD-V enabled (PF_VIRT_FIRMWARE_ENABLED); 0 when the
// CPU lacks it or the firmware disabled it; -1 before Windows 8, which does
// not report the firmware state.
CORELIB_API int32_t GetVirtualizationState();
// The disk that holds the product's application-data directory: 1 solid
// state (no seek penalty), 0 rotating, -1 undetermined. Cached for the
// process; refresh asks the disk again.
CORELIB_API int32_t GetVDIImageDiscType(bool refresh);
// The same disk's bus as a STORAGE_BUS_TYPE (e.g. 11 SATA, 17 NVMe), -1
// undetermined. Cached for the process.
CORELIB_API int32_t GetVDIImageDiskBusType();
// InstructionSetBit values the CPU supports.
CORELIB_API uint32_t GetCPUSupportSpecialInstructionSet();

}  // namespace base::hardware_detect
