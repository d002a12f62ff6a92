// GraphicInfoDetector::ClassifyVendor: the vendor class from the OpenGL
// vendor and renderer.
#include <string_view>

#include "common/text/contains_ignore_case.h"
#include "graphics/graphic_info_detector.h"

namespace graphics {
namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `word` as written, with no letter or digit right before or after it.
bool ContainsWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !IsAsciiLetterOrDigit(text[at - 1])) &&
        (end == text.size() || !IsAsciiLetterOrDigit(text[end]))) {
      return true;
    }
  }
  return false;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The first rule that matches "vendor renderer" decides. "NVIDIA", "AMD",
// "Radeon", "Intel" and "Qualcomm" match as written, case included; "ATI"
// only as a word of its own, so that "INTEL CORPORATION" or "Corporation"
// is not taken for it; "Microsoft" in any case.
std::string GraphicInfoDetector::ClassifyVendor(const std::string& vendor,
                                                const std::string& renderer) {
  const std::string both = vendor + " " + renderer;
  if (Contains(both, "NVIDIA")) return "NVIDIA";
  if (Contains(both, "AMD") || ContainsWord(both, "ATI") || Contains(both, "Radeon")) return "AMD";
  if (Contains(both, "Intel")) return "Intel";
  if (Contains(both, "Qualcomm")) return "Qualcomm";
  if (text::ContainsIgnoreCase(both, "Microsoft")) return "Microsoft";
  return "UNKNOWN";
}

}  // namespace graphics
