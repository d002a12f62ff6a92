#include "common/text/contains_ignore_case.h"

#include <algorithm>

namespace text {
namespace {

// The C library's tolower is undefined for a wide character above 255 and
// towlower folds far beyond ASCII (the Kelvin sign becomes 'k'), so only A-Z
// are lowered here.
wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool ContainsIgnoreCase(const std::wstring& haystack, const std::wstring& needle) {
  if (needle.empty()) return true;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](wchar_t a, wchar_t b) { return AsciiLower(a) == AsciiLower(b); }) !=
         haystack.end();
}

bool ContainsIgnoreCase(const std::wstring& haystack, const wchar_t* needle) {
  if (needle == nullptr) return true;
  return ContainsIgnoreCase(haystack, std::wstring(needle));
}

}  // namespace text
