/*
 * Looks for the text anywhere in the name, so "MyPivora.exe" counts as the main program too.
 */
#include "common/main_program.h"

#include "common/text/contains_ignore_case.h"
#include "corelib/process.h"

namespace param {

bool IsMainProgramExeName(const std::wstring& exe_name) {
  return text::ContainsIgnoreCase(exe_name, L"Pivora.exe");
}

bool IsMainProgram() { return IsMainProgramExeName(base::process::GetCurrentExeName()); }

}  // namespace param
