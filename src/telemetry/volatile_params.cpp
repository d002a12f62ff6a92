/*
 * Registers a getter for each volatile telemetry parameter, so values are computed when the SDK
 * asks and not during boot. Two tables pair a key with a function and a fallback text, and Assign
 * wraps each pair so that an exception yields the fallback. The first table goes in, then the
 * device ids, then the second table; a key assigned twice would keep the later getter.
 */
#include "telemetry/volatile_params.h"

#include <windows.h>

#include <string>

#include "common/probes/remote_desktop.h"
#include "common/probes/security_software.h"
#include "common/wifi_helper.h"
#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "graphics/graphic_info_detector.h"
#include "telemetry/guarded_getter.h"
#include "telemetry/ilvent_morsk_guid.h"
#include "telemetry/volatile_getters.h"
#include "telemetry/volatile_values.h"

namespace param {
namespace {

namespace hw = base::hardware_detect;

// The guarded getter keeps the fallback as a bare pointer and may use it at any later time, so the
// text must last as long as the process, as the string literals in the tables do.
struct VolatileParam {
  const char* key;
  // Takes named getters and lambdas without captures alike. A getter that needs context has to
  // look it up itself, as the registry ones do with their root.
  std::string (*getter)();
  // The value when the source fails (throws).
  const char* on_failure;
};

// A stored number under the user's hive, with its default.
std::string UserNumber(const std::wstring& root, const wchar_t* name, uint64_t default_value) {
  // default_value stands in for a missing entry, which is separate from the fallback for a read
  // that throws. For is_system_tray_mode the default is ~uint64_t{0}, the bit pattern of a signed
  // -1, in line with its fallback "-1".
  return RegistryNumberText(base::reg::GetValue(HKEY_CURRENT_USER, root, name, default_value));
}

// Looked up inside each getter call, so filling the tables and assigning the getters does not
// touch the detector.
graphics::GraphicInfoDetector& Detector() { return graphics::GraphicInfoDetector::Instance(); }

// Asked for again on each read, so the getters hold no copy of the registry root.
std::wstring UserComponentRoot() {
  return MultiInst::Instance()->GetComponentRegRoot(kComponentPivora);
}

// Assigned in this order, before the device ids.
constexpr VolatileParam kVolatileParams[] = {
    {"wendlet_version", GetWendletVersion, ""},
    {"main_version", GetMainVersion, ""},
    {"obox_version", GetOboxVersion, ""},
    {"applet_version", GetAppletVersion, ""},
    {"oskvar_version", GetOskvarVersion, ""},
    {"image_version", GetImageVersion, ""},
    {"client_type", GetClientType, ""},
    {"hyperv_enable", GetHyperVEnable, ""},
    {"vt_enable", GetVtEnable, ""},
    {"media_channel", GetMediaChannel, ""},
    {"is_shared_screen", []() -> std::string { return IsRemoteDesktop() ? "1" : "0"; }, ""},
    {"exp_id", GetExpId, ""},
    {"dpi", GetDpi, "0.00"},
    {"screen_inch", GetScreenInch, "-1"},
    {"resolution", GetResolution, ""},
    {"imei", []() { return std::string(); }, ""},
    {"login_openid", []() { return std::string(); }, ""},
    {"login_type", []() { return std::string(); }, ""},
    {"region", []() -> std::string { return "CN"; }, ""},
    {"memory_avail_phys", GetMemoryAvailPhys, "DEFAULT_VALUE"},
    {"graphics_type", []() { return Detector().OpenglRenderer(); }, ""},
    {"graphics_vendor", []() { return Detector().GraphicsVendor(); }, ""},
    {"opengl_version", []() { return Detector().OpenglVersion(); }, ""},
    {"graphics_driver_version", []() { return Detector().OpenglDriverVersion(); }, ""},
    {"graphics_driver_publish_date", []() { return Detector().OpenglDriverPublishDate(); }, ""},
    {"graphics_card_count", []() { return std::to_string(Detector().GraphicCardCount()); }, "0"},
    {"dedicated_gpu_memory", GetDedicatedGpuMemory, "0"},
    {"second_graphics_type", []() { return Detector().SecondGcRenderer(); }, ""},
    {"second_graphics_vendor", []() { return Detector().SecondGcVendor(); }, ""},
    {"second_graphics_driver_version", []() { return Detector().SecondGcDriverVersion(); }, ""},
    {"second_graphics_driver_publish_date", []() { return Detector().SecondGcDriverPublishDate(); },
     ""},
    {"vdi_disc_type", []() { return std::to_string(hw::GetVDIImageDiscType(false)); }, ""},
    {"vdi_disk_bus_type", []() { return std::to_string(hw::GetVDIImageDiskBusType()); }, ""},
    {"cpu_special_instruction",
     []() { return std::to_string(hw::GetCPUSupportSpecialInstructionSet()); }, ""},
    {"security_software_type", []() { return std::to_string(GetSecuritySoftwareType()); }, ""},
};

// Assigned after the device ids.
constexpr VolatileParam kLateVolatileParams[] = {
    {"is_system_tray_mode",
     []() { return UserNumber(UserComponentRoot(), L"is_system_tray_mode", ~uint64_t{0}); }, "-1"},
    {"image_boot_count",
     []() {
       // This count lives under the environment's own root, unlike the other two stored numbers,
       // which use UserComponentRoot.
       return UserNumber(MultiInst::Instance()->GetOskvarEnvRegRoot(), L"ImageBootCount", 0);
     },
     "0"},
    {"virtual_engine_type",
     []() { return UserNumber(UserComponentRoot(), L"VirtualEngineType", 0); }, "0"},
    {"wifi", GetWifiSsid, ""},
};

void Assign(CommonParamGetters& getters, const VolatileParam& param) {
  // The closure copies the two pointers out of the entry and keeps no reference to the entry
  // itself.
  getters[param.key] = Guarded(param.getter, param.on_failure);
}

}  // namespace

void InitVolatileParams(CommonParamGetters& getters) {
  for (const VolatileParam& param : kVolatileParams) Assign(getters, param);
  // These getters are already guarded where they are assigned, so they do not pass through Assign.
  InitIlventMorskGuid(getters);
  for (const VolatileParam& param : kLateVolatileParams) Assign(getters, param);
}

}  // namespace param
