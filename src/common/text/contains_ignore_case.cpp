#include "common/text/contains_ignore_case.h"

#include <algorithm>

namespace text {
namespace {

// The C library's tolower is undefined for a wide character above 255 and
// depends on the locale, towlower folds far beyond ASCII (the Kelvin sign
// becomes 'k'), and UTF-8 bytes above 0x7F must stay as they are: only A-Z
// are lowered here.
template <typename Char>
Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Text>
bool Contains(const Text& haystack, const Text& needle) {
  if (needle.empty()) return true;
  using Char = typename Text::value_type;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](Char a, Char b) { return AsciiLower(a) == AsciiLower(b); }) !=
         haystack.end();
}

}  // namespace

bool ContainsIgnoreCase(const std::wstring& haystack, const std::wstring& needle) {
  return Contains(haystack, needle);
}

bool ContainsIgnoreCase(const std::wstring& haystack, const wchar_t* needle) {
  if (needle == nullptr) return true;
  return ContainsIgnoreCase(haystack, std::wstring(needle));
}

bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle) {
  return Contains(haystack, needle);
}

}  // namespace text
