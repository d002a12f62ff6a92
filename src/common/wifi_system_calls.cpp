#include "common/wifi_system_calls.h"

#include <atomic>
#include <chrono>

#include "common/win/handles.h"

namespace param {
namespace {

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

int64_t SystemUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct SystemWifi {
  SystemWifi();

  win::UniqueModule module;
  WifiSystemCalls calls = {};
  DWORD load_error = ERROR_SUCCESS;
};

SystemWifi& System();

// Stands in for WlanOpenHandle when wlanapi.dll or one of its functions is
// missing: every refresh then fails at its first step with the loader's
// error. No other call is made without a handle.
DWORD WINAPI OpenWithoutLibrary(DWORD, PVOID, PDWORD, PHANDLE client) {
  *client = nullptr;
  return System().load_error;
}

SystemWifi::SystemWifi() {
  calls.unix_seconds = SystemUnixSeconds;
  module.Reset(LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  const HMODULE wlan = module.Get();
  if (wlan == nullptr || !Resolve(wlan, "WlanOpenHandle", calls.open_handle) ||
      !Resolve(wlan, "WlanCloseHandle", calls.close_handle) ||
      !Resolve(wlan, "WlanEnumInterfaces", calls.enum_interfaces) ||
      !Resolve(wlan, "WlanQueryInterface", calls.query_interface) ||
      !Resolve(wlan, "WlanFreeMemory", calls.free_memory)) {
    load_error = GetLastError();
    // A failing refresh must not read as a success with no handle.
    if (load_error == ERROR_SUCCESS) load_error = ERROR_PROC_NOT_FOUND;
    calls.open_handle = OpenWithoutLibrary;
  }
}

SystemWifi& System() {
  static SystemWifi system;
  return system;
}

std::atomic<const WifiSystemCalls*> g_calls{nullptr};

}  // namespace

const WifiSystemCalls& GetWifiSystemCalls() {
  if (const WifiSystemCalls* calls = g_calls.load()) return *calls;
  return System().calls;
}

void SetWifiSystemCalls(const WifiSystemCalls* calls) { g_calls.store(calls); }

}  // namespace param
