#pragma once

#include <string>

namespace param {

// Vertical refresh rate of the screen in hertz, as a decimal text; empty
// without a screen device context.
std::string GetMonitorRefreshRate();

}  // namespace param
