#pragma once

#include <string>

#include "corelib/export.h"

namespace base::directory {
// Creates the directory and its parents (backslash or slash separators, trailing
// ones ignored); true when it exists afterwards. An empty path, a path with a
// NUL, or a file in the way gives false.
CORELIB_API bool EnsureDirectory(const std::wstring& path);
}  // namespace base::directory
