/*
 * Reports facts about the CPU, the Windows version and the disk that holds the application data.
 * CPU facts come from CPUID, with the registry as a second source for the model name, and the
 * machine type comes from the system's own calls. The disk queries open the volume, ask for one
 * storage property and close it again; their two results are the only state kept, in atomics
 * shared by all threads. What cannot be read is reported as an empty string, "unknown", -1 or
 * missing bits, depending on the function.
 */
#include "corelib/hardware_detect.h"

#include <windows.h>
#include <winioctl.h>
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "corelib/system.h"
#include "winutil/unique_handle.h"

namespace base::hardware_detect {
namespace {

constexpr wchar_t kBiosKey[] = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr wchar_t kProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// Lies apart from every result the queries give, including -1 for a failed one, so a failure is
// cached like any other answer.
constexpr int32_t kNotCached = INT32_MIN;

// BrandString copies the struct as 16 raw bytes, so the four fields must stay in this order with
// nothing before or between them.
struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// False when the leaf lies beyond what the CPU offers.
bool Cpuid(uint32_t leaf, uint32_t subleaf, Regs& r) {
  // The top bit of the leaf selects the range whose maximum is asked: 0x80000002 is checked
  // against the extended maximum, 7 against the basic one.
  const uint32_t max = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (max == 0 || leaf > max) return false;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return true;
}

// Hypervisor leaves are not covered by the basic maximum: ask directly when
// the hypervisor-present bit is set.
std::string HypervisorVendor() {
  Regs r;
  if (!Cpuid(1, 0, r) || (r.ecx & (1u << 31)) == 0) return {};
  __cpuid_count(0x40000000u, 0, r.eax, r.ebx, r.ecx, r.edx);
  char vendor[13] = {};
  memcpy(vendor, &r.ebx, 4);
  memcpy(vendor + 4, &r.ecx, 4);
  memcpy(vendor + 8, &r.edx, 4);
  return vendor;
}

// The vendor text lies in EBX, EDX, ECX here, but in EBX, ECX, EDX for the hypervisor leaf;
// "GenuineIntel" would be scrambled in the other order.
std::string CpuVendor() {
  Regs r;
  if (!Cpuid(0, 0, r)) return {};
  char vendor[13] = {};
  memcpy(vendor, &r.ebx, 4);
  memcpy(vendor + 4, &r.edx, 4);
  memcpy(vendor + 8, &r.ecx, 4);
  return vendor;
}

std::string Trim(std::string s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Three leaves give 16 bytes each, 48 in all, and the 49th byte stays zero to end the text. Some
// CPUs pad the name with blanks, hence the trim.
std::string BrandString() {
  char brand[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    Regs r;
    if (!Cpuid(0x80000002u + i, 0, r)) return {};
    memcpy(brand + 16 * i, &r, 16);
  }
  return Trim(brand);
}

// Call it only when CPUID reports OSXSAVE; without that bit the xgetbv instruction faults.
uint64_t Xcr0() {
  uint32_t lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

const char* ArchitectureName(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    case IMAGE_FILE_MACHINE_ARM64:
      return "arm64";
    case IMAGE_FILE_MACHINE_ARMNT:
      return "arm";
    case IMAGE_FILE_MACHINE_IA64:
      return "ia64";
    default:
      return "unknown";
  }
}

USHORT MachineFromSystemInfo(const SYSTEM_INFO& si) {
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return IMAGE_FILE_MACHINE_AMD64;
    case PROCESSOR_ARCHITECTURE_INTEL:
      return IMAGE_FILE_MACHINE_I386;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return IMAGE_FILE_MACHINE_ARM64;
    case PROCESSOR_ARCHITECTURE_ARM:
      return IMAGE_FILE_MACHINE_ARMNT;
    case PROCESSOR_ARCHITECTURE_IA64:
      return IMAGE_FILE_MACHINE_IA64;
    default:
      return IMAGE_FILE_MACHINE_UNKNOWN;
  }
}

USHORT NativeMachine() {
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  // Looked up at run time because older Windows versions do not export it, and a static import
  // would keep the module from loading there.
  auto fn = reinterpret_cast<IsWow64Process2Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
  USHORT process = 0, native = 0;
  if (fn != nullptr && fn(GetCurrentProcess(), &process, &native) && native != 0) return native;
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  return MachineFromSystemInfo(si);
}

// The volume of the application-data directory, opened for queries only.
winutil::UniqueHandle OpenDataVolume() {
  const std::wstring dir = MultiInst::Instance()->GetAppdataOskvarDirectory(kAppdataRoot, true);
  wchar_t mount[MAX_PATH + 1] = {};
  if (dir.empty() || !GetVolumePathNameW(dir.c_str(), mount, MAX_PATH + 1)) return {};
  std::wstring volume = mount;
  // "C:\" -> "\\.\C:"
  if (volume.size() < 2 || volume[1] != L':') return {};
  // The trailing backslash must go: with it the path names the root directory, without it the
  // volume device that takes the control codes. A share such as "\\server\share" has no drive
  // letter and was turned away above.
  volume = L"\\\\.\\" + volume.substr(0, 2);
  // Zero access rights are enough for property queries and do not require an administrator.
  return winutil::UniqueHandle(CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
}

// One storage property of the application-data volume; false when the
// volume or the property cannot be read.
template <typename Descriptor>
bool QueryVolumeProperty(STORAGE_PROPERTY_ID id, Descriptor& out, DWORD needed) {
  winutil::UniqueHandle volume = OpenDataVolume();
  if (!volume) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = id;
  query.QueryType = PropertyStandardQuery;
  DWORD bytes = 0;
  // A driver may answer with less than the whole structure, so the caller states how many bytes it
  // needs for the fields it reads.
  return DeviceIoControl(volume.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &out,
                         sizeof out, &bytes, nullptr) &&
         bytes >= needed;
}

// Gives 0 for a disk with seek penalty (rotating), 1 for one without, and -1 when the volume does
// not tell.
int32_t QueryDiscType() {
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty = {};
  if (!QueryVolumeProperty(StorageDeviceSeekPenaltyProperty, penalty, sizeof penalty)) return -1;
  return penalty.IncursSeekPenalty ? 0 : 1;
}

int32_t QueryBusType() {
  STORAGE_DEVICE_DESCRIPTOR descriptor = {};
  // Only the part up to the end of BusType has to arrive; the fields after it are not read.
  const DWORD needed = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof descriptor.BusType;
  if (!QueryVolumeProperty(StorageDeviceProperty, descriptor, needed)) return -1;
  return static_cast<int32_t>(descriptor.BusType);
}

// Threads that find a value not cached may each run the query and store their result; no lock is
// held meanwhile.
std::atomic<int32_t> g_disc_type{kNotCached};
std::atomic<int32_t> g_bus_type{kNotCached};

}  // namespace

// With machine false the answer is the process's own view: a 32-bit process on 64-bit Windows gets
// "x86", and "x64" with machine true.
std::string GetArchitectureStr(bool machine) {
  if (machine) return ArchitectureName(NativeMachine());
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return ArchitectureName(MachineFromSystemInfo(si));
}

std::string GetWindowsManufacturer() {
  return gstring::ToUtf8(
      reg::GetValue(HKEY_LOCAL_MACHINE, kBiosKey, L"SystemManufacturer", L"", false));
}

std::string OsVersion() {
  uint32_t major = 0, minor = 0, build = 0;
  if (!system::GetNtVersionNumbers(major, minor, build)) return {};
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

int32_t GetLogicalCpuCount() {
  // Counts the processors of all groups, while the fallback sees only the current group, which
  // holds at most 64.
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (n != 0) return static_cast<int32_t>(n);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return static_cast<int32_t>(si.dwNumberOfProcessors);
}

void CpuInfo(CpuType& type, std::string& model) {
  const std::string registry_name = gstring::ToUtf8(
      reg::GetValue(HKEY_LOCAL_MACHINE, kProcessorKey, L"ProcessorNameString", L"", false));
  model = BrandString();
  if (model.empty()) model = Trim(registry_name);

  // On ARM64 this x86 code runs under emulation, where CPUID is answered by the emulator, so the
  // type is judged by the registry's processor name.
  if (NativeMachine() == IMAGE_FILE_MACHINE_ARM64) {
    const bool qualcomm = registry_name.find("Qualcomm") != std::string::npos ||
                          registry_name.find("Snapdragon") != std::string::npos;
    type = qualcomm ? kCpuQualcomm : kCpuOther;
    return;
  }
  const std::string vendor = CpuVendor();
  if (vendor == "GenuineIntel") {
    type = kCpuIntel;
  } else if (vendor == "AuthenticAMD") {
    type = kCpuAmd;
  } else {
    type = kCpuOther;
  }
}

int32_t GetHyperVState() { return HypervisorVendor() == "Microsoft Hv" ? 1 : 0; }

int32_t GetVirtualizationState() {
  // A running Hyper-V settles the question first, since a hypervisor can hide the CPU's
  // virtualization bits from the systems above it.
  if (GetHyperVState() == 1) return 1;
  if ((GetCPUSupportSpecialInstructionSet() & (kInstructionVmx | kInstructionSvm)) == 0) return 0;
  uint32_t major = 0, minor = 0, build = 0;
  if (!system::GetNtVersionNumbers(major, minor, build)) return -1;
  // NT 6.1 ends here with -1, while 6.2 goes on. The call below returns zero for a feature it does
  // not know, which would look like "switched off".
  if (major < 6 || (major == 6 && minor < 2)) return -1;
  return IsProcessorFeaturePresent(PF_VIRT_FIRMWARE_ENABLED) ? 1 : 0;
}

// A refresh also replaces a cached -1; without it, a failed first query keeps being returned.
int32_t GetVDIImageDiscType(bool refresh) {
  int32_t cached = g_disc_type.load();
  if (refresh || cached == kNotCached) {
    cached = QueryDiscType();
    g_disc_type.store(cached);
  }
  return cached;
}

// There is no refresh here: the first result, even -1, stays until the process ends.
int32_t GetVDIImageDiskBusType() {
  int32_t cached = g_bus_type.load();
  if (cached == kNotCached) {
    cached = QueryBusType();
    g_bus_type.store(cached);
  }
  return cached;
}

uint32_t GetCPUSupportSpecialInstructionSet() {
  uint32_t bits = 0;
  Regs r1;
  if (!Cpuid(1, 0, r1)) return 0;
  if (r1.edx & (1u << 26)) bits |= kInstructionSse2;
  if (r1.ecx & (1u << 0)) bits |= kInstructionSse3;
  if (r1.ecx & (1u << 9)) bits |= kInstructionSsse3;
  if (r1.ecx & (1u << 19)) bits |= kInstructionSse41;
  if (r1.ecx & (1u << 20)) bits |= kInstructionSse42;
  if (r1.ecx & (1u << 23)) bits |= kInstructionPopcnt;
  if (r1.ecx & (1u << 25)) bits |= kInstructionAes;
  if (r1.ecx & (1u << 5)) bits |= kInstructionVmx;

  // XMM and YMM state (bits 1, 2) for AVX; opmask and ZMM state (5 to 7) for AVX-512.
  const bool osxsave = (r1.ecx & (1u << 27)) != 0;
  // The CPU bits alone are not enough for the AVX family, as the system must also save the wide
  // registers. An XCR0 of 0x7 allows AVX and AVX2 but not AVX-512, which needs all of 0xE6.
  const uint64_t xcr0 = osxsave ? Xcr0() : 0;
  const bool ymm = (xcr0 & 0x6) == 0x6;
  const bool zmm = (xcr0 & 0xE6) == 0xE6;
  if (ymm && (r1.ecx & (1u << 28))) bits |= kInstructionAvx;
  if (ymm && (r1.ecx & (1u << 12))) bits |= kInstructionFma3;
  Regs r7;
  if (Cpuid(7, 0, r7)) {
    if (ymm && (r7.ebx & (1u << 5))) bits |= kInstructionAvx2;
    if (zmm && (r7.ebx & (1u << 16))) bits |= kInstructionAvx512f;
  }
  Regs rx;
  // SVM is reported in the extended range, VMX in leaf 1, so GetVirtualizationState tests for
  // either bit.
  if (Cpuid(0x80000001u, 0, rx) && (rx.ecx & (1u << 2))) bits |= kInstructionSvm;
  return bits;
}

}  // namespace base::hardware_detect
