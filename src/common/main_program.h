#pragma once

#include <string>

namespace param {

// Whether an executable file name is the product's main program's: it
// contains "Pivora.exe", case ignored for A-Z. This host, "PivoraVm.exe", is
// not.
bool IsMainProgramExeName(const std::wstring& exe_name);

// The same for the running process.
bool IsMainProgram();

}  // namespace param
