/*
 * Finds the vendor word in the OpenGL texts, then looks for it among the dxdiag devices; the
 * results are indices into the caller's list.
 */
#include "graphics/dxdiag_card_choice.h"

#include <string_view>

#include "graphics/contains_ignore_case.h"

namespace graphics {
namespace {

// Tried in this order.
constexpr std::string_view kVendorWords[] = {"NVIDIA", "AMD", "Intel", "Qualcomm", "Microsoft"};

}  // namespace

std::optional<DXDiagCardChoice> ChooseDXDiagCards(
    const std::string& opengl_vendor, const std::string& opengl_renderer,
    const std::vector<GraphicDriverInfoFromDXDiag>& devices) {
  if (devices.empty()) return std::nullopt;
  std::string_view vendor;
  for (const std::string_view word : kVendorWords) {
    if (ContainsIgnoreCase(opengl_vendor, word) || ContainsIgnoreCase(opengl_renderer, word)) {
      vendor = word;
      break;
    }
  }
  if (vendor.empty()) return std::nullopt;

  DXDiagCardChoice choice;
  // Ends at devices.size() when no device names the vendor, which leaves choice.primary empty.
  size_t primary = 0;
  while (primary < devices.size() && !ContainsIgnoreCase(devices[primary].card_name, vendor) &&
         !ContainsIgnoreCase(devices[primary].manufacturer, vendor)) {
    ++primary;
  }
  if (primary < devices.size()) choice.primary = primary;
  // Primary 2 of three devices gives second 0, and primary 0 gives 1. Without a match, device 0 is
  // still the second.
  if (devices.size() >= 2) choice.second = primary != 0 ? 0 : 1;
  return choice;
}

}  // namespace graphics
