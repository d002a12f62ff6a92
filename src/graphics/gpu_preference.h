#pragma once

#include <string>

namespace graphics {

// Windows' per-user GPU preference of one executable: a value under the
// current user's "Software\Microsoft\DirectX\UserGpuPreferences" key, named
// by the executable's full path.

// Asks for the high-performance GPU ("GpuPreference=2;"); true when written.
bool SetHighPerformanceGpuPreference(const std::wstring& exe_path);

// Removes the executable's value; true when it is gone afterwards (also when
// it never existed).
bool DeleteGpuPreference(const std::wstring& exe_path);

}  // namespace graphics
