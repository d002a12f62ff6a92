/*
 * Derives a restricted token from the process's own, starts the child with it, waits up to
 * kTimeoutMs and then reads the exit code. The steps depend on one another in this order, and a
 * failing one returns its error at once. When the wait runs out the child is not ended, and the
 * result is still success.
 */
#include "common/launch/run_de_elevated.h"

#include <windows.h>

#include "common/win/handles.h"
#include "common/xfmt.h"

namespace {

constexpr DWORD kTimeoutMs = 5000;
// CreateRestrictedToken needs TOKEN_DUPLICATE on the source token and gives the new one the same
// access rights, so the rights that CreateProcessAsUserW needs must be asked for here already.
constexpr DWORD kTokenAccess =
    TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | STANDARD_RIGHTS_READ;

}  // namespace

uint32_t RunDeElevated(const std::wstring& path, const std::wstring& arguments,
                       uint32_t* exit_code) {
  // An existence test that fails for any reason counts as absence.
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return ERROR_FILE_NOT_FOUND;
  }
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), kTokenAccess, token.Receive())) {
    return GetLastError();
  }
  // S-1-5-32-544, the built-in Administrators group.
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  win::UniqueSid administrators;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                administrators.Receive())) {
    return ERROR_OUTOFMEMORY;
  }
  SID_AND_ATTRIBUTES deny_only{administrators.Get(), 0};
  win::UniqueHandle restricted;
  if (!CreateRestrictedToken(token.Get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0,
                             nullptr, restricted.Receive())) {
    return GetLastError();
  }

  // The quoted path comes first because the child takes the first word of its command line as the
  // program name. The string is not const, since the call may write to the buffer.
  std::wstring command_line = xfmt::format(L"\"{}\" {}", path, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessAsUserW(restricted.Get(), path.c_str(), command_line.data(), nullptr, nullptr,
                            FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return GetLastError();
  }
  const win::UniqueHandle process(started.hProcess);
  const win::UniqueHandle thread(started.hThread);
  WaitForSingleObject(process.Get(), kTimeoutMs);
  if (exit_code != nullptr) {
    DWORD code = 0;
    *exit_code = GetExitCodeProcess(process.Get(), &code) ? code : 0;
  }
  return ERROR_SUCCESS;
}
