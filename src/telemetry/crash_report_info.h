#pragma once

#include <cstdint>
#include <string>

#include "corelib/multi_inst.h"

// What the boot routine hands to crash reporting. Built on the boot routine's
// stack; only the callback pointer outlives it.
struct CrashReportInfo {
  ComponentType component_type_ = kComponentOskvarVm;
  // The two flag bytes go unchanged to the crash agent.
  uint8_t agent_flag1_ = 0;
  void (*crash_callback_)() = nullptr;
  uint8_t agent_flag2_ = 1;
  std::wstring main_version_;
  std::string build_version_;  // UTF-8
  std::wstring app_name_;
};
