// The fault-reporting plug-in. Its init reports whether the agent is ready;
// PIVORA_FAULT_AGENT_INIT=0 in the environment makes it refuse, so that a
// host's handling of a failing plug-in can be exercised.
#include "winutil/environment.h"

#ifndef FAULT_AGENT_WITHOUT_INIT
extern "C" __declspec(dllexport) bool init() {
  wchar_t buffer[8];
  const auto value = winutil::EnvironmentVariable(L"PIVORA_FAULT_AGENT_INIT", buffer);
  return value != L"0";
}
#endif
