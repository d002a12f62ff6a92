/*
 * Both overloads run one loop over string views, working on a copy of the text.
 */
#include "common/replace_all.h"

#include <string_view>

namespace {

std::wstring Replace(const std::wstring& text, std::wstring_view from, std::wstring_view to) {
  std::wstring result = text;
  for (size_t at = result.find(from); at != std::wstring::npos; at = result.find(from, at)) {
    result.replace(at, from.size(), to);
    // Skips the inserted text: doubling "a" in "aa" goes from index 0 to 2, ends at 4 and gives
    // "aaaa".
    at += to.size();
  }
  return result;
}

}  // namespace

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                        const std::wstring& to) {
  return Replace(text, from, to);
}

std::wstring ReplaceAll(const std::wstring& text, const wchar_t* from, const wchar_t* to) {
  return Replace(text, from, to);
}
