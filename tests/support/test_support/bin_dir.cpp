#include "test_support/bin_dir.h"

#include <windows.h>

namespace test_support {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, n);
  return full.substr(0, full.find_last_of(L"\\/"));
}

std::wstring BinPath(const std::wstring& name) { return BinDir() + L"\\" + name; }

}  // namespace test_support
