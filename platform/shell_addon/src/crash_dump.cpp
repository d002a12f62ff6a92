/*
 * Writes a minidump of the current process into a directory and then, when a size limit is given,
 * trims that directory's .dmp files. The new file is closed before the trimming, so it is measured
 * and may be deleted like the older ones. A failed write leaves its error code in the outcome, and
 * the trimming still runs.
 */
#include "crash_dump.h"

#include <dbghelp.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "winutil/unique_handle.h"

namespace shell_addon {
namespace {

namespace fs = std::filesystem;

struct DumpFile {
  fs::path path;
  fs::file_time_type written;
  uint64_t size;
};

std::vector<DumpFile> ListDumps(const fs::path& directory) {
  std::vector<DumpFile> dumps;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != L".dmp") continue;
    const uint64_t size = it->file_size(error);
    const fs::file_time_type written = it->last_write_time(error);
    if (!error) dumps.push_back({it->path(), written, size});
  }
  std::sort(dumps.begin(), dumps.end(),
            [](const DumpFile& a, const DumpFile& b) { return a.written < b.written; });
  return dumps;
}

// Deletes from the oldest on until the sum fits, and returns bare file names. With a limit of 100
// and sizes 60, 50 and 30, the total of 140 drops to 80 after the first deletion and the loop
// stops.
std::vector<std::wstring> KeepWithin(const fs::path& directory, uint64_t limit) {
  std::vector<DumpFile> dumps = ListDumps(directory);
  uint64_t total = 0;
  for (const DumpFile& dump : dumps) total += dump.size;
  std::vector<std::wstring> removed;
  for (const DumpFile& dump : dumps) {
    if (total <= limit) break;
    std::error_code error;
    // A file that cannot be deleted still counts towards the total, so the next oldest is tried.
    if (fs::remove(dump.path, error)) {
      total -= dump.size;
      removed.push_back(dump.path.filename().wstring());
    }
  }
  return removed;
}

}  // namespace

DumpOutcome WriteCrashDump(EXCEPTION_POINTERS* exception, const std::wstring& directory,
                           const std::wstring& app_name, std::optional<uint64_t> size_limit) {
  DumpOutcome outcome;
  std::error_code ignored;
  fs::create_directories(directory, ignored);
  const fs::path path =
      fs::path(directory) / (app_name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64()) + L".dmp");
  winutil::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    outcome.error = GetLastError();
  } else {
    // The dump needs no debug information; without this Wine's dbghelp
    // reads that of every loaded module first, seconds for a large process.
    SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS);
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = exception;
    info.ClientPointers = FALSE;
    if (MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                          &info, nullptr, nullptr)) {
      outcome.path = path.wstring();
    } else {
      // Read at once, before closing and removing the file can overwrite it.
      outcome.error = GetLastError();
    }
    // The file was opened without sharing, so it must be closed before it can be removed.
    file.reset();
    if (outcome.path.empty()) fs::remove(path, ignored);
  }
  if (size_limit) outcome.removed = KeepWithin(directory, *size_limit);
  return outcome;
}

}  // namespace shell_addon
