#pragma once

#include <windows.h>

namespace win {

// An export of a loaded library as a function pointer of type Fn; null when
// the library lacks it. The detour through void* keeps GCC from warning about
// the cast between function types.
template <typename Fn>
Fn GetExport(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace win
