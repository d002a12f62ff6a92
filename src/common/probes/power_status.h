#pragma once

#include <windows.h>

#include <cstdint>

namespace param {

// The power source and whether the system has a battery.
struct PowerStatus {
  // Fills the record from Windows; on failure it keeps what it holds.
  void Update();
  // Takes what GetSystemPowerStatus reported.
  void Take(const SYSTEM_POWER_STATUS& reported);

  // 0 off line, 1 on line, 255 undetermined.
  uint32_t ac_line_status_ = 255;
  bool has_battery_ = false;
};

}  // namespace param
