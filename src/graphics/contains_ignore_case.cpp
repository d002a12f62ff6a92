#include "graphics/contains_ignore_case.h"

#include <algorithm>

namespace graphics {
namespace {

// Not std::tolower: its result depends on the C locale, and UTF-8 bytes
// above 0x7F must stay as they are.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return AsciiLower(a) == AsciiLower(b); }) !=
         haystack.end();
}

}  // namespace graphics
