#pragma once

#include <windows.h>

#include <vector>

namespace host_driver {

// Ids of the running processes named vmwp.exe.
std::vector<DWORD> VmwpPids();

// Whether this process's token user is named by the VM's id: the account
// under which the host looks for the VM's worker. Wine names every process's
// account after the USER variable its Wine process started with, and
// children inherit it.
bool RunsUnderVmAccount();

}  // namespace host_driver
