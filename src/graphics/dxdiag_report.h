#pragma once

#include <istream>
#include <vector>

#include "graphics/graphic_driver_info_from_dxdiag.h"

namespace graphics {

// Reads the display devices of a dxdiag text report (dxdiag /t) and appends
// one record per device that has a "Driver Date/Size:" line. The report is
// read as dxdiag writes it, each byte one character. Labels are found in
// any case anywhere in a line; a device takes over what the device before
// it had for labels it lacks; reading ends with the "Sound Devices" section.
void ParseDXDiagReport(std::wistream& report, std::vector<GraphicDriverInfoFromDXDiag>& devices);

}  // namespace graphics
