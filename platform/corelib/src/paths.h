#pragma once

#include <string>

namespace corelib {

bool IsSeparator(wchar_t c);
// a + "\" + b, without doubling a separator already at the end of a.
std::wstring JoinPath(const std::wstring& a, const std::wstring& b);
// The path without trailing separators, then one backslash when asked.
std::wstring WithSeparator(std::wstring path, bool with_separator);
// Everything before the last separator (and the separators before it).
std::wstring ParentPath(const std::wstring& path);

}  // namespace corelib
