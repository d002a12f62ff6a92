#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell_addon {

struct DumpOutcome {
  std::wstring path;  // the dump written; empty when none could be
  DWORD error = 0;    // why not
  // Dumps deleted to keep the directory within the size limit, oldest first.
  std::vector<std::wstring> removed;
};

// Writes a minidump of this process, for the exception of the calling
// thread, into `directory` as "<app name>-<pid>-<ms since boot>.dmp". With a
// size limit the directory's dumps (*.dmp) are then kept within it: the
// oldest go first, so a dump larger than the limit by itself is not kept
// either.
DumpOutcome WriteCrashDump(EXCEPTION_POINTERS* exception, const std::wstring& directory,
                           const std::wstring& app_name, std::optional<uint64_t> size_limit);

}  // namespace shell_addon
