/*
 * Compares hardware facts with a second source where there is one, namely the registry's processor
 * and BIOS descriptions and GetSystemInfo, and otherwise checks ranges and relations between
 * values. The architecture and OS version are fixed strings, so the tests pass only on x64 Windows
 * of that build. Some functions are called twice because their answer must not change between
 * calls.
 */
#include "corelib/hardware_detect.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "corelib/gstring.h"
#include "corelib/reg.h"

namespace {

using namespace base::hardware_detect;

constexpr wchar_t kProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

TEST(HardwareDetect, ArchitectureOfProcessAndMachine) {
  EXPECT_EQ(GetArchitectureStr(false), "x64");
  EXPECT_EQ(GetArchitectureStr(true), "x64");
}

TEST(HardwareDetect, OsVersionAndCpuCount) {
  EXPECT_EQ(OsVersion(), "10.0.22621");
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // dwNumberOfProcessors counts the logical processors of the current processor group, at most 64.
  EXPECT_EQ(GetLogicalCpuCount(), static_cast<int32_t>(si.dwNumberOfProcessors));
  EXPECT_GT(GetLogicalCpuCount(), 0);
}

// The registry's processor description is filled by the system from its own
// sources: the CPUID results must agree with it.
TEST(HardwareDetect, CpuVendorAndModelAgreeWithTheSystemDescription) {
  CpuType type = kCpuUnknown;
  std::string model = "stale";
  CpuInfo(type, model);
  const std::string vendor = base::gstring::ToUtf8(
      base::reg::GetValue(HKEY_LOCAL_MACHINE, kProcessorKey, L"VendorIdentifier", L"", false));
  // Any vendor but these two, or a missing registry value, expects kCpuOther; kCpuUnknown is not
  // accepted as a result.
  const CpuType expected = vendor == "GenuineIntel"   ? kCpuIntel
                           : vendor == "AuthenticAMD" ? kCpuAmd
                                                      : kCpuOther;
  EXPECT_EQ(type, expected) << vendor;
  EXPECT_FALSE(model.empty());
  EXPECT_NE(model, "stale");
  EXPECT_EQ(model.find_first_of(" \t"), model.find(' '));  // no leading blank
  EXPECT_NE(model.back(), ' ');
  const std::string name = base::gstring::ToUtf8(
      base::reg::GetValue(HKEY_LOCAL_MACHINE, kProcessorKey, L"ProcessorNameString", L"", false));
  if (!name.empty()) {
    // The registry name may be padded with blanks, while the model must not end in one, so it only
    // has to be contained in the name.
    EXPECT_NE(name.find(model), std::string::npos) << model << " / " << name;
  }
}

TEST(HardwareDetect, InstructionSetsAreConsistent) {
  const uint32_t bits = GetCPUSupportSpecialInstructionSet();
  EXPECT_TRUE(bits & kInstructionSse2) << "every x64 CPU has SSE2";
  // True when bit a is clear, whatever b is: a CPU without AVX2 passes the first check even if it
  // lacks AVX too.
  auto implies = [bits](uint32_t a, uint32_t b) { return !(bits & a) || (bits & b); };
  EXPECT_TRUE(implies(kInstructionAvx2, kInstructionAvx));
  EXPECT_TRUE(implies(kInstructionAvx512f, kInstructionAvx2));
  EXPECT_TRUE(implies(kInstructionSse42, kInstructionSse41));
  EXPECT_TRUE(implies(kInstructionSse41, kInstructionSsse3));
  EXPECT_EQ(GetCPUSupportSpecialInstructionSet(), bits);
}

TEST(HardwareDetect, VirtualisationStatesAreWithinTheirRanges) {
  const int32_t hyperv = GetHyperVState();
  const int32_t vt = GetVirtualizationState();
  EXPECT_TRUE(hyperv == 0 || hyperv == 1) << hyperv;
  EXPECT_TRUE(vt >= -1 && vt <= 1) << vt;
  if (hyperv == 1) {
    EXPECT_EQ(vt, 1);
  }
  const uint32_t bits = GetCPUSupportSpecialInstructionSet();
  // A hypervisor can hide the VMX and SVM bits from its guest, so their absence counts only when
  // hyperv is 0. Then -1 is not enough: the answer must be a definite 0.
  if ((bits & (kInstructionVmx | kInstructionSvm)) == 0 && hyperv == 0) {
    EXPECT_EQ(vt, 0);
  }
}

TEST(HardwareDetect, DiskFactsAreCachedAndWithinTheirRanges) {
  const int32_t disc = GetVDIImageDiscType(false);
  EXPECT_TRUE(disc >= -1 && disc <= 1) << disc;
  EXPECT_EQ(GetVDIImageDiscType(false), disc);
  // Only the range is checked here, as a refreshed value need not equal the earlier one.
  const int32_t refreshed = GetVDIImageDiscType(true);
  EXPECT_TRUE(refreshed >= -1 && refreshed <= 1);
  const int32_t bus = GetVDIImageDiskBusType();
  EXPECT_GE(bus, -1);
  EXPECT_EQ(GetVDIImageDiskBusType(), bus);
}

TEST(HardwareDetect, ManufacturerIsWhatTheFirmwareReports) {
  // If the firmware names no manufacturer, the reference is empty and the function must return an
  // empty string too.
  EXPECT_EQ(GetWindowsManufacturer(),
            base::gstring::ToUtf8(base::reg::GetValue(HKEY_LOCAL_MACHINE,
                                                      L"HARDWARE\\DESCRIPTION\\System\\BIOS",
                                                      L"SystemManufacturer", L"", false)));
}

}  // namespace
