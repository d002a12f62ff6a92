/*
 * Runs hardware checks in the background shortly after start-up: virtualisation states go to the
 * registry, where the telemetry getters read them under the same names, and OpenGL details go to
 * the graphics detector.
 */
#include "telemetry/startup_probes.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "corelib/system.h"
#include "graphics/graphic_info_detector.h"

namespace param {
namespace {

constexpr auto kStartDelay = std::chrono::milliseconds(500);
constexpr int32_t kUndetermined = -1;

void SaveState(const wchar_t* name, int32_t state) {
  // An undetermined state writes nothing, so a value from an earlier run stays in place.
  if (state == kUndetermined) return;
  // The state is sign-extended to 64 bits before it becomes unsigned: -2 would be stored as
  // 0xFFFFFFFFFFFFFFFE, not as 0x00000000FFFFFFFE.
  base::reg::SetValue(HKEY_LOCAL_MACHINE,
                      MultiInst::Instance()->GetComponentRegRoot(kComponentSettings), name,
                      static_cast<uint64_t>(static_cast<int64_t>(state)));
}

}  // namespace

void RunStartupProbes() {
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + kStartDelay);
  if (!base::system::IsWin7()) SaveVirtualizationState();
  graphics::GraphicInfoDetector::Instance().FetchOpenglInfo();
}

void SaveVirtualizationState() {
  SaveState(L"HyperVState", base::hardware_detect::GetHyperVState());
  SaveState(L"VtState", base::hardware_detect::GetVirtualizationState());
}

}  // namespace param
