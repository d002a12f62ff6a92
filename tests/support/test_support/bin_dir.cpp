/*
 * Locates files beside the running executable by cutting its module path at the last separator.
 */
#include "test_support/bin_dir.h"

#include "winutil/module.h"

namespace test_support {

std::wstring BinDir() {
  const std::wstring exe = winutil::ModuleFileName(nullptr);
  return exe.substr(0, exe.find_last_of(L"\\/"));
}

std::wstring BinPath(const std::wstring& name) { return BinDir() + L"\\" + name; }

}  // namespace test_support
