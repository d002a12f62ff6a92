/*
 * Finds processes by executable name in a system-wide snapshot; when none can be taken, the list
 * is empty.
 */
#include "test_support/process_list.h"

#include <tlhelp32.h>

#include "winutil/unique_handle.h"

namespace test_support {

std::vector<DWORD> ProcessIdsNamed(const std::wstring& exe) {
  std::vector<DWORD> pids;
  const winutil::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return pids;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    // The comparison is case-sensitive and covers the file name without its folder.
    if (exe == entry.szExeFile) pids.push_back(entry.th32ProcessID);
  }
  return pids;
}

}  // namespace test_support
