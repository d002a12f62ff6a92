#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovm {

// Whether the worker process of this program's VM still runs.
struct VmWorkerProcess {
  uint32_t pid = 0;    // meaningful only when found
  bool found = false;  // a "vmwp.exe" under the VM's account exists
};

// Holds a privilege of the process token switched on for one scope; switches
// it off again at the end only when switching it on succeeded.
struct ScopedPrivilege {
  explicit ScopedPrivilege(const wchar_t* privilege);
  ~ScopedPrivilege();
  ScopedPrivilege(const ScopedPrivilege&) = delete;
  ScopedPrivilege& operator=(const ScopedPrivilege&) = delete;

  const wchar_t* const name;
  const bool enabled;
};

// Ids of the processes named exactly "vmwp.exe", in snapshot order; empty
// when no snapshot can be taken.
std::vector<uint32_t> ListVmwpProcesses();

// The account of the process's token user, read with the debug privilege
// switched on. S_OK replaces both texts; E_FAIL leaves them as they were.
HRESULT GetProcessAccount(uint32_t pid, std::wstring* user, std::wstring* domain);

// Hyper-V runs a VM's worker under an account named by the VM's id: finds the
// "vmwp.exe" whose account is exactly that id. Logs nothing, takes no lock.
VmWorkerProcess FindVmWorkerProcess();

}  // namespace ovm
