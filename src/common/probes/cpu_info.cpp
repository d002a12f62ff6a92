/*
 * Asks the base library for type and model in one call and turns the type into a word. The type
 * starts as kCpuUnknown, so one that is left unset reads "Unknown".
 */
#include "common/probes/cpu_info.h"

#include "corelib/hardware_detect.h"

namespace param {
namespace {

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

}  // namespace

void GetCpuInfo(std::string& vendor, std::string& model) {
  auto type = base::hardware_detect::kCpuUnknown;
  base::hardware_detect::CpuInfo(type, model);
  vendor = VendorWord(type);
}

}  // namespace param
