#pragma once

#include <string>

namespace tyvo_sim {

// Keeps tyvo.dll mapped for the rest of the process. Called before the
// library starts a thread: a FreeLibrary by the host must not unmap code that
// its threads still run.
void PinModule();

// The directory that holds tyvo.dll, with a trailing separator.
std::wstring ModuleDirectory();

}  // namespace tyvo_sim
