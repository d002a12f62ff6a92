#include "common/probes/power_status.h"

namespace param {
namespace {

// Set in the battery flags when the system has no battery.
constexpr BYTE kNoSystemBattery = 128;

}  // namespace

void PowerStatus::Update() {
  SYSTEM_POWER_STATUS reported = {};
  if (GetSystemPowerStatus(&reported)) Take(reported);
}

void PowerStatus::Take(const SYSTEM_POWER_STATUS& reported) {
  ac_line_status_ = reported.ACLineStatus;
  has_battery_ = (reported.BatteryFlag & kNoSystemBattery) == 0;
}

}  // namespace param
