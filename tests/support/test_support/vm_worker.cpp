#include "test_support/vm_worker.h"

#include <tlhelp32.h>

#include <algorithm>
#include <string>

#include "test_support/vm_id.h"
#include "winutil/unique_handle.h"

namespace test_support {

std::vector<DWORD> VmwpPids() {
  std::vector<DWORD> pids;
  const winutil::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (std::wstring(entry.szExeFile) == L"vmwp.exe") pids.push_back(entry.th32ProcessID);
  }
  return pids;
}

bool VmwpRuns(DWORD pid) {
  const auto pids = VmwpPids();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool RunsUnderVmAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const winutil::UniqueHandle token(raw);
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
