#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graphics/graphic_driver_info_from_dxdiag.h"

namespace graphics {

// Which dxdiag devices give the graphics driver's facts and the second card.
struct DXDiagCardChoice {
  // The device whose driver version and date are the OpenGL driver's: the
  // first that names the vendor; none when no device does.
  std::optional<size_t> primary;
  // The second graphics card (the card count becomes 2): device 0, or device
  // 1 when device 0 is the primary one; none with fewer than two devices.
  std::optional<size_t> second;
};

// The vendor is the first of "NVIDIA", "AMD", "Intel", "Qualcomm" and
// "Microsoft" that the OpenGL vendor or renderer holds, in any case. None
// when there is no such vendor or no device: the dxdiag facts are then
// neither used nor saved.
std::optional<DXDiagCardChoice> ChooseDXDiagCards(
    const std::string& opengl_vendor, const std::string& opengl_renderer,
    const std::vector<GraphicDriverInfoFromDXDiag>& devices);

}  // namespace graphics
