#pragma once

#include <cstdint>
#include <string>

// Starting files through the Windows shell (ShellExecuteExW, no error UI).
// Results are Windows error codes, 0 for a successful start; an empty file
// name gives 2 (ERROR_FILE_NOT_FOUND) and starts nothing. They keep no state
// and may run on any thread, the crash callback's included.

// Starts `file` with `parameters` in `directory` (empty: the current one),
// shown normally or hidden. With `wait` it waits without a limit for the
// process and stores its exit code in *exit_code; without, *exit_code is not
// touched and it returns once the shell has started the file.
uint32_t RunShell(const std::wstring& file, const std::wstring& parameters, uint32_t* exit_code,
                  bool wait, const std::wstring& directory, bool show);

// Starts `file` shown normally and waits at most 5 s for it: the result is
// the process's exit code then (259, STILL_ACTIVE, when it still runs; it is
// left running), or the error of the start.
uint32_t RunShellWithTimeout(const std::wstring& file, const std::wstring& parameters,
                             const std::wstring& directory);
