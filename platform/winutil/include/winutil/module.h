#pragma once

#include <windows.h>

#include <string>

namespace winutil {

// The module (executable or DLL) that calls this: winutil is linked into each
// module of its own, so its code lies in the caller's image.
HMODULE ThisModule();

// Keeps the calling module loaded until the process ends, for modules whose
// threads go on running their code after the host let go of them.
void PinThisModule();

// The full path of a module (null: the process's executable), grown past
// MAX_PATH when needed; empty on failure.
std::wstring ModuleFileName(HMODULE module);

}  // namespace winutil
