/*
 * Answers questions about worker processes from a new process list each time, and about this
 * process's account from its own token. A failed token or account lookup counts as "no".
 */
#include "test_support/vm_worker.h"

#include <algorithm>
#include <string>

#include "test_support/process_list.h"
#include "test_support/vm_id.h"
#include "winutil/unique_handle.h"

namespace test_support {

std::vector<DWORD> VmwpPids() { return ProcessIdsNamed(L"vmwp.exe"); }

bool VmwpRuns(DWORD pid) {
  const auto pids = VmwpPids();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool RunsUnderVmAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const winutil::UniqueHandle token(raw);
  // The SID lies in the same buffer behind TOKEN_USER, and User.Sid points to it. A SID takes at
  // most 68 bytes, so 256 hold both.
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
  return std::wstring(name) == kVmIdWide;
}

}  // namespace test_support
