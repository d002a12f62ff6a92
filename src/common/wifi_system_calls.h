#pragma once

#include <windows.h>
#include <wlanapi.h>

#include <cstdint>
#include <type_traits>

#include "common/win/unique_resource.h"

namespace param {

// What the wireless probe asks of the system: the WLAN calls and the wall
// clock that keeps its hour. By default these are wlanapi.dll, loaded at
// first use from the system directory (a system without the WLAN feature has
// no such DLL, and the host must start there all the same), and the system
// clock. A machine's wireless answers (errors, several interfaces, a
// connection) cannot be produced under Wine, so tests put in a table of
// their own.
struct WifiSystemCalls {
  DWORD(WINAPI* open_handle)
  (DWORD client_version, PVOID reserved, PDWORD negotiated_version, PHANDLE client);
  DWORD(WINAPI* close_handle)(HANDLE client, PVOID reserved);
  DWORD(WINAPI* enum_interfaces)(HANDLE client, PVOID reserved, PWLAN_INTERFACE_INFO_LIST* list);
  DWORD(WINAPI* query_interface)
  (HANDLE client, const GUID* interface_guid, WLAN_INTF_OPCODE opcode, PVOID reserved,
   PDWORD data_size, PVOID* data, PWLAN_OPCODE_VALUE_TYPE value_type);
  VOID(WINAPI* free_memory)(PVOID memory);
  // Whole seconds since the Unix epoch.
  int64_t (*unix_seconds)();
};

// The table in use.
const WifiSystemCalls& GetWifiSystemCalls();
// Puts in another table, which must outlive its use; null puts the system's
// back.
void SetWifiSystemCalls(const WifiSystemCalls* calls);

// A WLAN client handle, closed through the table in use.
struct WlanHandleTraits : win::NullIsNone<HANDLE> {
  static void Close(Type client) { GetWifiSystemCalls().close_handle(client, nullptr); }
};
using UniqueWlanHandle = win::UniqueResource<WlanHandleTraits>;

// Memory that a WLAN call allocated for its caller, freed through the table
// in use.
template <typename Pointer>
struct WlanMemoryTraits : win::NullIsNone<Pointer> {
  static_assert(std::is_pointer_v<Pointer>);
  static void Close(Pointer memory) { GetWifiSystemCalls().free_memory(memory); }
};
template <typename Pointer>
using UniqueWlanMemory = win::UniqueResource<WlanMemoryTraits<Pointer>>;

}  // namespace param
