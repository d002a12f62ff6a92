#pragma once

#include <windows.h>

namespace win {

// A function that a loaded module exports by name, as the function type the
// caller knows it by; null when the module lacks it. (The cast goes through
// void*: FARPROC is a function type of its own.)
template <typename Fn>
Fn GetExport(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace win
