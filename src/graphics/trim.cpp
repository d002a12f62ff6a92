/*
 * Copies out the stretch of text between its first and last characters that are not spaces.
 */
#include "graphics/trim.h"

namespace graphics {
namespace {

constexpr std::string_view kSpaces = " \t\n\v\f\r";

}  // namespace

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kSpaces);
  // Empty or all-space text ends here, so the search from the back always finds a character.
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kSpaces);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace graphics
