/*
 * Starts a file through ShellOpen and optionally waits for the process. RunShell keeps a process
 * handle only when it is to wait, and its result is the error of the start alone.
 * RunShellWithTimeout always asks for the handle and returns the exit code in the same value as a
 * start error, so a non-zero result can be either. In both, a start that yields no process handle
 * counts as success and nothing is waited for.
 */
#include "common/launch/run_shell.h"

#include <windows.h>
#include <shellapi.h>

#include "common/win/handles.h"

namespace {

constexpr DWORD kTimeoutMs = 5000;

// Starts the file; *process receives the process when `keep_process` asked
// for it and the shell gave one. The error of the start, 0 on success.
DWORD ShellOpen(const std::wstring& file, const std::wstring& parameters,
                const std::wstring& directory, bool show, bool keep_process,
                win::UniqueHandle* process) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The shell fills hProcess only with SEE_MASK_NOCLOSEPROCESS, and may leave it null even then,
  // for instance when a program already running takes over the document.
  info.fMask = SEE_MASK_FLAG_NO_UI | (keep_process ? SEE_MASK_NOCLOSEPROCESS : 0);
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
  if (!ShellExecuteExW(&info)) return GetLastError();
  process->Reset(info.hProcess);
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t RunShell(const std::wstring& file, const std::wstring& parameters, uint32_t* exit_code,
                  bool wait, const std::wstring& directory, bool show) {
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  win::UniqueHandle process;
  const DWORD error = ShellOpen(file, parameters, directory, show, wait, &process);
  if (error != ERROR_SUCCESS) return error;
  if (process) {
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    // When the code cannot be read, *exit_code keeps the caller's value.
    if (exit_code != nullptr && GetExitCodeProcess(process.Get(), &code)) *exit_code = code;
  }
  return ERROR_SUCCESS;
}

uint32_t RunShellWithTimeout(const std::wstring& file, const std::wstring& parameters,
                             const std::wstring& directory) {
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  win::UniqueHandle process;
  const DWORD error = ShellOpen(file, parameters, directory, true, true, &process);
  if (error != ERROR_SUCCESS) return error;
  DWORD code = 0;
  if (process) {
    WaitForSingleObject(process.Get(), kTimeoutMs);
    // STILL_ACTIVE when the child outlives the wait.
    if (!GetExitCodeProcess(process.Get(), &code)) code = 0;
  }
  return code;
}
