/*
 * Computes texts of telemetry parameters at the moment they are asked for. The values come from
 * the product object, the registry, Windows calls about screen and memory, or the graphics
 * detector, and several raw numbers pass through helpers that settle their format. Apart from the
 * video memory figure, which is written back to the detector and the registry, the getters store
 * nothing.
 */
#include "telemetry/volatile_getters.h"

#include <windows.h>

#include <optional>

#include "common/win/handles.h"
#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "graphics/graphic_info_detector.h"
#include "telemetry/volatile_values.h"

namespace param {
namespace {

MultiInst* Product() { return MultiInst::Instance(); }

std::string ComponentVersion(int32_t type) {
  return base::gstring::ToUtf8(Product()->GetComponentVersion(static_cast<ComponentType>(type)));
}

// kStateAbsent is the default for the read, so StoredStateText also gets a defined input before
// the start-up probe has written anything.
std::string StoredState(const wchar_t* name) {
  return StoredStateText(base::reg::GetValue(
      HKEY_LOCAL_MACHINE, Product()->GetComponentRegRoot(kComponentSettings), name, kStateAbsent));
}

}  // namespace

std::string GetWendletVersion() { return ComponentVersion(201); }
std::string GetMainVersion() { return base::gstring::ToUtf8(Product()->GetMainVersion()); }
std::string GetOboxVersion() { return ComponentVersion(2); }
std::string GetAppletVersion() { return ComponentVersion(4); }
std::string GetOskvarVersion() { return ComponentVersion(1); }
std::string GetImageVersion() { return ComponentVersion(3); }

std::string GetClientType() { return ClientTypeText(Product()->GetClientType()); }
std::string GetHyperVEnable() { return StoredState(L"HyperVState"); }
std::string GetVtEnable() { return StoredState(L"VtState"); }
std::string GetMediaChannel() { return std::to_string(Product()->GetChannel()); }
std::string GetExpId() { return Product()->GetExperimentId(); }

std::string GetDpi() {
  const std::string stored = base::gstring::ToUtf8(
      base::reg::GetValue(HKEY_CURRENT_USER, Product()->GetComponentRegRoot(kComponentPivora),
                          L"CurrentDpi", L"", false));
  // A stored text is returned as it is, without opening a device context; past this line it is
  // known to be empty.
  if (!stored.empty()) return stored;
  // Stays without a value when there is no screen context, which is different from a reading of 0.
  // A reading of 120 against the standard 96 is a scale of 1.25.
  std::optional<int> logical_dpi;
  if (const win::UniqueScreenDc screen(GetDC(nullptr)); screen) {
    logical_dpi = GetDeviceCaps(screen.Get(), LOGPIXELSX);
  }
  return DpiText(stored, logical_dpi);
}

std::string GetScreenInch() {
  int width_mm = 0;
  int height_mm = 0;
  {
    // The inner scope releases the screen context before the text is made.
    const win::UniqueScreenDc screen(GetDC(nullptr));
    if (!screen) return "-1";
    width_mm = GetDeviceCaps(screen.Get(), HORZSIZE);
    height_mm = GetDeviceCaps(screen.Get(), VERTSIZE);
  }
  // A screen of 344 by 194 mm has a diagonal of about 394.9 mm, which is 15.5 inches.
  return ScreenInchText(width_mm, height_mm);
}

std::string GetResolution() {
  // Both metrics describe the primary monitor only.
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
         std::to_string(GetSystemMetrics(SM_CYSCREEN));
}

std::string GetMemoryAvailPhys() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless this field holds the structure's size.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return "DEFAULT_VALUE";
  return AvailPhysMiBText(status.ullAvailPhys);
}

std::string GetDedicatedGpuMemory() {
  using graphics::GraphicInfoDetector;
  GraphicInfoDetector& detector = GraphicInfoDetector::Instance();
  uint64_t bytes = detector.DedicatedGpuMemoryBytes();
  if (bytes == 0) {
    // The adapters are asked outside the detector's lock: two first calls at
    // once may both ask and both store the same figure.
    const uint64_t queried = GraphicInfoDetector::QueryDedicatedGpuMemory();
    detector.StoreDedicatedGpuMemoryBytes(queried);
    GraphicInfoDetector::WriteRegU64(L"DedicatedGpuMemoryBytes", queried, true);
    // Read back instead of using the queried figure, so the answer is what the detector holds now,
    // even if another thread has stored one meanwhile.
    bytes = detector.DedicatedGpuMemoryBytes();
  }
  return DedicatedGpuMemoryGiBText(bytes);
}

}  // namespace param
