#include "corelib/directory.h"

#include <windows.h>

#include "paths.h"

namespace base::directory {
namespace {

bool IsDirectory(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool EnsureDirectory(const std::wstring& path) {
  std::wstring dir = corelib::WithSeparator(path, false);
  if (dir.empty() || dir.find(L'\0') != std::wstring::npos) return false;
  // "C:" alone names the drive's current directory: ask for its root instead.
  if (dir.size() == 2 && dir[1] == L':') dir.push_back(L'\\');
  if (IsDirectory(dir)) return true;
  const std::wstring parent = corelib::ParentPath(dir);
  if (!parent.empty() && parent.size() < dir.size() && !EnsureDirectory(parent)) return false;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return true;
  // Another process may have made it meanwhile.
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(dir);
}

}  // namespace base::directory
