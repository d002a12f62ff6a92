/*
 * Reports the running executable's full path, and its folder and file name cut from that path.
 */
#include "corelib/process.h"

#include <windows.h>

#include "paths.h"
#include "winutil/module.h"

namespace base::process {

std::wstring GetCurrentExeFullPath() { return winutil::ModuleFileName(nullptr); }

std::wstring GetCurrentExePath() { return corelib::ParentPath(GetCurrentExeFullPath()); }

std::wstring GetCurrentExeName() {
  const std::wstring full = GetCurrentExeFullPath();
  // Walks back to the last separator: C:\a\b.exe gives b.exe, and text without one is returned
  // whole.
  size_t start = full.size();
  while (start > 0 && !corelib::IsSeparator(full[start - 1])) --start;
  return full.substr(start);
}

}  // namespace base::process
