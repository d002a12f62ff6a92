#pragma once

#include <windows.h>

#include <vector>

namespace test_support {

// Ids of the running processes named exactly vmwp.exe: the VM library's
// workers.
std::vector<DWORD> VmwpPids();

// Whether a process named vmwp.exe with this id runs.
bool VmwpRuns(DWORD pid);

// Whether this process's token user is named by the VM's id: the account
// under which the host looks for the VM's worker. Wine names every process's
// account after the USER variable its Wine process started with, and
// children inherit it.
bool RunsUnderVmAccount();

}  // namespace test_support
