/*
 * Reads VREFRESH from the whole screen's context; 0 or 1 there means the hardware's default rate.
 */
#include "common/probes/monitor_refresh_rate.h"

#include <windows.h>

#include "common/win/handles.h"

namespace param {

std::string GetMonitorRefreshRate() {
  const win::UniqueScreenDc screen(GetDC(nullptr));
  if (!screen) return std::string();
  return std::to_string(GetDeviceCaps(screen.Get(), VREFRESH));
}

}  // namespace param
