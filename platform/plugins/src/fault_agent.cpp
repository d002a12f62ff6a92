// The fault-reporting plug-in. Its init reports whether the agent is ready;
// PIVORA_FAULT_AGENT_INIT=0 in the environment makes it refuse, so that a
// host's handling of a failing plug-in can be exercised.
#include <windows.h>

#include <cwchar>

#ifndef FAULT_AGENT_WITHOUT_INIT
namespace {

bool InitRefusedByEnvironment() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"PIVORA_FAULT_AGENT_INIT", value, 8);
  return length > 0 && length < 8 && std::wcscmp(value, L"0") == 0;
}

}  // namespace

extern "C" __declspec(dllexport) bool init() { return !InitRefusedByEnvironment(); }
#endif
