/*
 * Finds the worker process of this program's VM by comparing account names. It lists the
 * candidates from a system snapshot, resolves each one's token user to an account name under a
 * temporarily enabled debug privilege, and stops at the first that equals the VM's id.
 */
#include "vm/vm_worker_lookup.h"

#include <tlhelp32.h>

#include <cwchar>

#include "common/win/handles.h"
#include "corelib/system.h"
#include "vm/vm_guid.h"

namespace ovm {
namespace {

constexpr wchar_t kWorkerExeName[] = L"vmwp.exe";
constexpr wchar_t kDebugPrivilege[] = L"SeDebugPrivilege";
// Must hold the TOKEN_USER header and the SID behind it; a SID takes at most 68 bytes.
constexpr DWORD kTokenUserBytes = 256;
constexpr DWORD kAccountNameUnits = 256;

}  // namespace

ScopedPrivilege::ScopedPrivilege(const wchar_t* privilege)
    : name(privilege),
      enabled(base::system::PrivilegeToken::AdjustPrivilegeToken(true, privilege)) {}

ScopedPrivilege::~ScopedPrivilege() {
  if (enabled) base::system::PrivilegeToken::AdjustPrivilegeToken(false, name);
}

std::vector<uint32_t> ListVmwpProcesses() {
  std::vector<uint32_t> pids;
  const win::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  if (!snapshot) return pids;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (std::wcscmp(entry.szExeFile, kWorkerExeName) == 0) pids.push_back(entry.th32ProcessID);
  }
  return pids;
}

HRESULT GetProcessAccount(uint32_t pid, std::wstring* user, std::wstring* domain) {
  // Declared first, so it is destroyed last: each return closes the handles and then switches the
  // privilege off.
  const ScopedPrivilege debug(kDebugPrivilege);
  const win::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return E_FAIL;
  win::UniqueHandle token;
  if (!OpenProcessToken(process.Get(), TOKEN_QUERY, token.Receive())) return E_FAIL;

  // Aligned because it is read as a TOKEN_USER below. Its Sid pointer points into this same
  // buffer, which must therefore outlive the account lookup.
  alignas(TOKEN_USER) unsigned char token_user[kTokenUserBytes];
  DWORD length = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, token_user, kTokenUserBytes, &length))
    return E_FAIL;
  wchar_t name[kAccountNameUnits];
  wchar_t domain_name[kAccountNameUnits];
  DWORD name_units = kAccountNameUnits;
  DWORD domain_units = kAccountNameUnits;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(token_user)->User.Sid, name,
                         &name_units, domain_name, &domain_units, &use)) {
    return E_FAIL;
  }
  // Written only once every call has succeeded, which FindVmWorkerProcess relies on when it reuses
  // its texts.
  user->assign(name);
  domain->assign(domain_name);
  return S_OK;
}

VmWorkerProcess FindVmWorkerProcess() {
  std::wstring user;
  std::wstring domain;
  for (uint32_t pid : ListVmwpProcesses()) {
    // A process whose account cannot be read keeps the previous, non-matching
    // text and so does not match.
    GetProcessAccount(pid, &user, &domain);
    // The domain is not compared; the account name alone decides.
    if (user == kVmGuidText) return {pid, true};
  }
  return {};
}

}  // namespace ovm
