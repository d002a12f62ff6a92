#include <windows.h>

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

std::wstring ReadEnvironment(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace corelib
