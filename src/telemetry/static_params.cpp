#include "telemetry/static_params.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "corelib/gstring.h"
#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"

namespace param {

namespace {

constexpr char kDataVersion[] = "v0002";
constexpr char kOsTypeWindows[] = "3";
constexpr char kBizId[] = "Pivora";
constexpr char kSystemType[] = "windows";

std::string VendorWord(base::hardware_detect::CpuType type) {
  switch (type) {
    case base::hardware_detect::kCpuIntel:
      return "Intel";
    case base::hardware_detect::kCpuAmd:
      return "AMD";
    case base::hardware_detect::kCpuOther:
      return "Other";
    case base::hardware_detect::kCpuQualcomm:
      return "Qualcomm";
    default:
      return "Unknown";
  }
}

// Moves the value in: assigning a character array trips a false -Wrestrict
// of GCC 12 at -O3.
void Set(CommonParams& params, const char* key, std::string value) {
  params[key] = std::move(value);
}

}  // namespace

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

std::string GetMonitorRefreshRate() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return std::string();
  const int rate = GetDeviceCaps(screen, VREFRESH);
  ReleaseDC(nullptr, screen);
  return std::to_string(rate);
}

std::string GetDevicePerfTier() {
  return base::gstring::ToUtf8(base::reg::GetValue(
      HKEY_CURRENT_USER, MultiInst::Instance()->GetComponentRegRoot(kComponentPivora),
      L"DevicePerfTier", L"", false));
}

void GetCpuInfo(std::string& vendor, std::string& model) {
  auto type = base::hardware_detect::kCpuUnknown;
  base::hardware_detect::CpuInfo(type, model);
  vendor = VendorWord(type);
}

bool HasShopViewDll() {
  const std::filesystem::path path =
      std::filesystem::path(MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false)) /
      L"shop_view.dll";
  std::error_code error;
  return std::filesystem::exists(path, error);
}

void InitStaticParams(CommonParams& params) {
  namespace hw = base::hardware_detect;
  MultiInst* product = MultiInst::Instance();
  Set(params, "data_version", kDataVersion);
  Set(params, "os_type", kOsTypeWindows);
  Set(params, "architecture", hw::GetArchitectureStr(false));
  Set(params, "architecture_machine", hw::GetArchitectureStr(true));
  Set(params, "biz_id", kBizId);
  Set(params, "cpu_core_number", std::to_string(std::thread::hardware_concurrency()));
  Set(params, "logic_cpu_core_number", std::to_string(hw::GetLogicalCpuCount()));
  Set(params, "windows_manufacturer", hw::GetWindowsManufacturer());
  Set(params, "system_type", kSystemType);
  Set(params, "system_version", hw::OsVersion());
  Set(params, "physical_memory", GetPhysicalMemoryGiB());
  Set(params, "device_perf_tier", GetDevicePerfTier());
  Set(params, "install_source", base::gstring::ToUtf8(product->GetInstallSource()));
  Set(params, "from_source", product->GetFromSource());
  Set(params, "monitor_refresh_rate", GetMonitorRefreshRate());
  GetCpuInfo(params["cpu_vendor"], params["cpu_model"]);
  Set(params, "image_type", std::to_string(product->GetImageType()));
  Set(params, "store_type", HasShopViewDll() ? "1" : "0");
}

}  // namespace param
