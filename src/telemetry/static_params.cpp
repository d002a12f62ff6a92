/*
 * Fills the map of common parameters from a table that pairs each key with a small function. One
 * loop walks the table and stores what each function returns. A Readings object lives as long as
 * the fill and is passed to every function, so keys drawn from the same probe share one reading.
 * Exceptions are not caught here: a probe that throws ends the fill and reaches the caller, with
 * the earlier keys already stored.
 */
#include "telemetry/static_params.h"

#include <string>
#include <thread>

#include "common/probes/cpu_info.h"
#include "common/probes/device_perf_tier.h"
#include "common/probes/monitor_refresh_rate.h"
#include "common/probes/locale.h"
#include "common/probes/physical_memory.h"
#include "common/probes/power_status.h"
#include "common/probes/shop_view.h"
#include "corelib/gstring.h"
#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "graphics/opengl_demo_check.h"
#include "telemetry/oaid.h"

namespace param {
namespace {

namespace hw = base::hardware_detect;

MultiInst* Product() { return MultiInst::Instance(); }

// The probes whose one reading gives several keys: each runs once per fill,
// when the first of its keys is assigned.
class Readings {
 public:
  // The reference points into this object and is valid only while it lives; the table's functions
  // copy the text into their own result.
  const std::string& CpuVendor() {
    ReadCpu();
    return cpu_vendor_;
  }
  const std::string& CpuModel() {
    ReadCpu();
    return cpu_model_;
  }
  // In table order "laptop" asks first and triggers the update, and "ac_status" reuses it, so both
  // keys describe the same moment.
  const PowerStatus& Power() {
    if (!power_read_) {
      power_.Update();
      power_read_ = true;
    }
    return power_;
  }

 private:
  // One call fills vendor and model together, whichever is asked for first. The flag is set after
  // the call, so a read that throws does not count as done.
  void ReadCpu() {
    if (cpu_read_) return;
    GetCpuInfo(cpu_vendor_, cpu_model_);
    cpu_read_ = true;
  }

  // A flag rather than a test for empty texts: a processor that reports nothing is still read only
  // once.
  bool cpu_read_ = false;
  std::string cpu_vendor_;
  std::string cpu_model_;
  bool power_read_ = false;
  PowerStatus power_;  // no battery, line status undetermined until read
};

struct StaticParam {
  const char* key;
  // A plain function pointer, to which lambdas without captures convert, so the table can be
  // constexpr. The lambdas that return literals spell out std::string, because a deduced const
  // char* would not match this type.
  std::string (*value)(Readings& readings);
};

// Assigned in this order.
constexpr StaticParam kStaticParams[] = {
    {"data_version", [](Readings&) -> std::string { return "v0002"; }},
    {"os_type", [](Readings&) -> std::string { return "3"; }},
    {"architecture", [](Readings&) { return hw::GetArchitectureStr(false); }},
    {"architecture_machine", [](Readings&) { return hw::GetArchitectureStr(true); }},
    {"biz_id", [](Readings&) -> std::string { return "Pivora"; }},
    {"cpu_core_number",
     [](Readings&) { return std::to_string(std::thread::hardware_concurrency()); }},
    {"logic_cpu_core_number", [](Readings&) { return std::to_string(hw::GetLogicalCpuCount()); }},
    {"windows_manufacturer", [](Readings&) { return hw::GetWindowsManufacturer(); }},
    {"locale", [](Readings&) { return base::gstring::ToUtf8(GetLocaleName()); }},
    {"system_type", [](Readings&) -> std::string { return "windows"; }},
    {"system_version", [](Readings&) { return hw::OsVersion(); }},
    {"physical_memory", [](Readings&) { return GetPhysicalMemoryGiB(); }},
    {"device_perf_tier", [](Readings&) { return GetDevicePerfTier(); }},
    {"install_source",
     [](Readings&) { return base::gstring::ToUtf8(Product()->GetInstallSource()); }},
    {"from_source", [](Readings&) { return Product()->GetFromSource(); }},
    {"monitor_refresh_rate", [](Readings&) { return GetMonitorRefreshRate(); }},
    {"cpu_vendor", [](Readings& readings) { return readings.CpuVendor(); }},
    {"cpu_model", [](Readings& readings) { return readings.CpuModel(); }},
    {"laptop",
     [](Readings& readings) { return std::to_string(readings.Power().has_battery_ ? 1 : 0); }},
    {"ac_status",
     [](Readings& readings) { return std::to_string(readings.Power().ac_line_status_); }},
    // May start the demo checker once, in the background.
    {"opengl_demo_enable",
     [](Readings&) { return std::to_string(graphics::GetOpenglDemoResult()); }},
    {"image_type", [](Readings&) { return std::to_string(Product()->GetImageType()); }},
    {"win_oaid", [](Readings&) { return DecodeOaid(constants::kOaidWin); }},
    {"mobile_oaid", [](Readings&) { return DecodeOaid(constants::kOaidMobile); }},
    {"pc_oaid", [](Readings&) { return DecodeOaid(constants::kOaidPc); }},
    {"pc_old_oaid", [](Readings&) { return DecodeOaid(constants::kOaidPcOld); }},
    {"store_type", [](Readings&) -> std::string { return HasShopViewDll() ? "1" : "0"; }},
};

}  // namespace

void InitStaticParams(CommonParams& params) {
  // Made anew for each fill, so a later call reads the probes again instead of repeating old
  // results.
  Readings readings;
  for (const StaticParam& param : kStaticParams) params[param.key] = param.value(readings);
}

}  // namespace param
