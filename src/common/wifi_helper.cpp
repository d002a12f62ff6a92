/*
 * Keeps the network name in a shared record and renews it on demand. A read first runs the
 * refresh, which returns early while the last attempt is recent, and then copies the name under
 * the record's mutex. The refresh goes from client handle to interface list to one query per
 * connected interface. A failure on the way leaves the earlier name in place.
 */
#include "common/wifi_helper.h"

#include <windows.h>
#include <wlanapi.h>

#include <algorithm>
#include <string_view>

#include "common/wifi_system_calls.h"
#include "corelib/cclog.h"
#include "corelib/gstring.h"

namespace param {
namespace {

constexpr int64_t kRefreshPeriodSeconds = 3600;
constexpr DWORD kWlanClientVersion = 2;
// The function name on the cclog lines; std::source_location would give
// GCC's whole signature instead.
constexpr const char* kLogFunction = "RefreshWifiInfo";

// The SSID of a connection, as valid UTF-8. The length field comes from the
// driver: never more than the 32 bytes the field holds is read.
std::string SsidOf(const WLAN_CONNECTION_ATTRIBUTES& connection) {
  const DOT11_SSID& ssid = connection.wlanAssociationAttributes.dot11Ssid;
  // A reported length of 40 is cut to 32. The bytes carry no terminator, so the length must travel
  // with them.
  const size_t length = std::min<size_t>(ssid.uSSIDLength, sizeof ssid.ucSSID);
  const std::string_view bytes(reinterpret_cast<const char*>(ssid.ucSSID), length);
  return base::gstring::ToUtf8(base::gstring::FromUtf8(bytes));
}

}  // namespace

WifiInfo& GetWifiInfo() {
  static WifiInfo info;
  return info;
}

void RefreshWifiInfo(WifiInfo& info) {
  const WifiSystemCalls& wlan = GetWifiSystemCalls();
  oskvar::cclog& log = oskvar::cclog::instance();
  // Held through the WLAN calls too, so a second caller waits and then finds the fresh time. The
  // mutex is not recursive: callers must not hold it.
  std::lock_guard lock(info.mutex_);
  const int64_t now = wlan.unix_seconds();
  // At 3600 seconds the old name still stands; at 3601 a new query runs. The initial 0 lies so far
  // back that the first call gets through.
  if (now - info.refreshed_at_ <= kRefreshPeriodSeconds) return;
  // Before the query, so that a failing one also waits an hour.
  info.refreshed_at_ = now;

  DWORD negotiated_version = 0;
  // Declared before the list and the query data, so it is closed after they are freed.
  UniqueWlanHandle client;
  DWORD error =
      wlan.open_handle(kWlanClientVersion, nullptr, &negotiated_version, client.Receive());
  if (error != ERROR_SUCCESS) {
    log.Log("WlanOpenHandle failed with error: {}", kLogFunction, GetCurrentThreadId(),
            static_cast<uint32_t>(error));
    return;
  }

  UniqueWlanMemory<PWLAN_INTERFACE_INFO_LIST> interfaces;
  error = wlan.enum_interfaces(client.Get(), nullptr, interfaces.Receive());
  if (error != ERROR_SUCCESS) {
    log.Log("WlanEnumInterfaces failed with error: {}", kLogFunction, GetCurrentThreadId(),
            static_cast<uint32_t>(error));
    return;
  }
  if (!interfaces) return;

  for (DWORD i = 0; i < interfaces.Get()->dwNumberOfItems; ++i) {
    const WLAN_INTERFACE_INFO& item = interfaces.Get()->InterfaceInfo[i];
    if (item.isState != wlan_interface_state_connected) continue;
    DWORD size = 0;
    UniqueWlanMemory<PVOID> data;
    WLAN_OPCODE_VALUE_TYPE value_type = wlan_opcode_value_type_invalid;
    error =
        wlan.query_interface(client.Get(), &item.InterfaceGuid, wlan_intf_opcode_current_connection,
                             nullptr, &size, data.Receive(), &value_type);
    if (error != ERROR_SUCCESS) {
      log.Log("WlanQueryInterface failed with error: {}", kLogFunction, GetCurrentThreadId(),
              static_cast<uint32_t>(error));
      // One interface that fails does not keep the later ones from being asked.
      continue;
    }
    // The size is checked before the cast, so no field is read beyond what the call returned.
    if (!data || size < sizeof(WLAN_CONNECTION_ATTRIBUTES)) continue;
    info.ssid_ = SsidOf(*static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data.Get()));
  }
}

std::string GetWifiSsid() {
  WifiInfo& info = GetWifiInfo();
  RefreshWifiInfo(info);
  // The refresh has released the mutex by now; the name is copied under a lock of its own.
  std::lock_guard lock(info.mutex_);
  return info.ssid_;
}

}  // namespace param
