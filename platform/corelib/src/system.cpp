/*
 * Reads the Windows version from ntdll and switches single privileges in the current process
 * token.
 */
#include "corelib/system.h"

#include <windows.h>

#include "winutil/unique_handle.h"

namespace base::system {
namespace {

using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);

}  // namespace

bool GetNtVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build) {
  // Cleared first, so a failed call leaves zeros instead of the caller's old numbers.
  major = minor = build = 0;
  // ntdll is loaded in every Windows process. This call adds no reference, so there is nothing to
  // free.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  auto fn = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
  if (fn == nullptr) return false;
  DWORD ma = 0, mi = 0, bu = 0;
  fn(&ma, &mi, &bu);
  major = ma;
  minor = mi;
  // The top four bits carry the build kind (0xF: free build), not the number.
  build = bu & 0x0FFFFFFF;
  return true;
}

bool IsWin7() {
  uint32_t major = 0, minor = 0, build = 0;
  // Version 6.1 is shared by Windows 7 and Windows Server 2008 R2, so both give true; a failed
  // query gives false.
  return GetNtVersionNumbers(major, minor, build) && major == 6 && minor == 1;
}

bool PrivilegeToken::AdjustPrivilegeToken(bool enable, const wchar_t* privilege) {
  if (privilege == nullptr || *privilege == L'\0') return false;
  winutil::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
    return false;
  }
  TOKEN_PRIVILEGES tp = {};
  // Privileges are adjusted by LUID, not by name; the null system name looks it up on the local
  // machine.
  if (!LookupPrivilegeValueW(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
  tp.PrivilegeCount = 1;
  // Zero disables the privilege but leaves it in the token, so it can be enabled again later.
  tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr)) return false;
  // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace base::system
