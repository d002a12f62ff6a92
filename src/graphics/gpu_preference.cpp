/*
 * Writes and deletes one registry value per executable, named by its path, so deleting needs the
 * same path that was used for setting.
 */
#include "graphics/gpu_preference.h"

#include <windows.h>

#include "corelib/reg.h"

namespace graphics {
namespace {

constexpr wchar_t kUserGpuPreferencesKey[] = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";
constexpr wchar_t kHighPerformancePreference[] = L"GpuPreference=2;";

}  // namespace

bool SetHighPerformanceGpuPreference(const std::wstring& exe_path) {
  // The current user's hive normally needs no administrator rights.
  return base::reg::SetValue(HKEY_CURRENT_USER, kUserGpuPreferencesKey, exe_path,
                             kHighPerformancePreference);
}

bool DeleteGpuPreference(const std::wstring& exe_path) {
  return base::reg::DeleteValue(HKEY_CURRENT_USER, kUserGpuPreferencesKey, exe_path, false);
}

}  // namespace graphics
