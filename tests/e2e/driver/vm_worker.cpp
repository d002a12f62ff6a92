/*
 * Looks up the VM's worker processes in a system snapshot and checks which account this process
 * runs under. A failed Windows call gives an empty list or false, so callers cannot tell it from a
 * real negative.
 */
#include "vm_worker.h"

#include <tlhelp32.h>

#include <string>

#include "winutil/unique_handle.h"

namespace host_driver {
namespace {

constexpr wchar_t kVmAccount[] = L"579FE840-5C10-4692-BA6E-4EC6861050D6";

}  // namespace

std::vector<DWORD> VmwpPids() {
  std::vector<DWORD> pids;
  winutil::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return pids;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (std::wstring(entry.szExeFile) == L"vmwp.exe") pids.push_back(entry.th32ProcessID);
  }
  return pids;
}

bool RunsUnderVmAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  winutil::UniqueHandle token(raw);
  // The SID that TOKEN_USER points to lies in this same buffer, so it needs room beyond the
  // structure and must outlive the lookup.
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD length = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &length)) return false;
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &name_size,
                         domain, &domain_size, &use)) {
    return false;
  }
  return std::wstring(name) == kVmAccount;
}

}  // namespace host_driver
