/*
 * Joins a tag and the process id into a namespace and publishes it in the environment, which
 * children inherit.
 */
#include "test_support/bus_namespace.h"

#include <windows.h>

namespace test_support {

std::wstring UseOwnBusNamespace(const std::wstring& tag) {
  const std::wstring name = tag + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", name.c_str());
  return name;
}

}  // namespace test_support
