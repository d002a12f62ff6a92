/*
 * Joins, trims and splits paths purely as text, without touching the disk; both slashes are
 * recognised and backslashes are written.
 */
#include "paths.h"

namespace corelib {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring JoinPath(const std::wstring& a, const std::wstring& b) {
  if (a.empty()) return b;
  if (IsSeparator(a.back())) return a + b;
  return a + L'\\' + b;
}

std::wstring WithSeparator(std::wstring path, bool with_separator) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  // A path that is just one separator survives the trimming, so it must not get a second.
  if (with_separator && !path.empty() && !IsSeparator(path.back())) path.push_back(L'\\');
  return path;
}

std::wstring ParentPath(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace corelib
