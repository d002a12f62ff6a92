/*
 * Chooses between requesting the high-performance GPU and withdrawing that request, from two
 * machine-wide settings. The request has two parts: the exported driver hints, which live in this
 * process, and a per-user registry value, which persists between runs.
 */
#include "app/gpu_preference.h"

#include <windows.h>

#include <string>

#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "corelib/reg.h"
#include "log/log_adapter.h"

extern "C" {
__declspec(dllexport) uint32_t NvOptimusEnablement = 1;
__declspec(dllexport) uint32_t AmdPowerXpressRequestHighPerformance = 1;
__declspec(dllexport) uint32_t RTSSHooksCompatibility = 0;
}

namespace {

// Windows looks here for a value named after the executable's full path, so each install location
// has its own entry.
constexpr wchar_t kUserGpuPreferencesKey[] = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";
constexpr wchar_t kHighPerformancePreference[] = L"GpuPreference=2;";

}  // namespace

void ApplyGpuPreference() {
  const LogAdapter& log = LogAdapter::Instance();
  const std::wstring settings = MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
  const uint32_t disable =
      base::reg::GetDWordValue(HKEY_LOCAL_MACHINE, settings, L"DisableGpuPreferences", 0);
  const uint32_t soft_driver_bug =
      base::reg::GetDWordValue(HKEY_LOCAL_MACHINE, settings, L"OpenglSoftDriverBug", 0);
  const std::wstring exe = base::process::GetCurrentExeFullPath();
  // The second setting must be exactly 1; otherwise the preference is written even with
  // DisableGpuPreferences set.
  if (disable != 0 && soft_driver_bug == 1) {
    NvOptimusEnablement = 0;
    AmdPowerXpressRequestHighPerformance = 0;
    // An entry stored by an earlier run would otherwise stay in force.
    base::reg::DeleteValue(HKEY_CURRENT_USER, kUserGpuPreferencesKey, exe, false);
    log.Log(LogLevel::kInfo, "high performance gpu disabled by config");
    return;
  }
  const bool set =
      base::reg::SetValue(HKEY_CURRENT_USER, kUserGpuPreferencesKey, exe, kHighPerformancePreference);
  log.Log(LogLevel::kInfo, "trying to set high performance gpu. result = {}", set);
}
