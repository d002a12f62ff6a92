#pragma once

#include <string>

#include "corelib/export.h"

namespace base::directory {
// Creates the directory and its parents; true when it exists afterwards.
CORELIB_API bool EnsureDirectory(const std::wstring& path);
}  // namespace base::directory
