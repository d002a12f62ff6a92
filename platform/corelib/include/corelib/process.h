#pragma once

#include <string>

#include "corelib/export.h"

namespace base::process {
CORELIB_API std::wstring GetCurrentExeFullPath();
CORELIB_API std::wstring GetCurrentExePath();  // directory, no trailing separator
CORELIB_API std::wstring GetCurrentExeName();  // file name only
}  // namespace base::process
