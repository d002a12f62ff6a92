/*
 * Turns a message into one timestamped line with process id, thread id and level, sends it to the
 * debugger and appends it to an optional file. The file's path is looked up again for each line,
 * so logging can be switched on, off or to another file while the process runs. Exceptions end in
 * WriteLog.
 */
#include "log.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "winutil/environment.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace msgbus {
namespace {

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kInfo:
      return "info";
  }
  return "?";
}

// The log file, reopened when PIVORA_IPC_LOG names another one.
class LogFile {
 public:
  void Append(const std::string& line) {
    const std::wstring path = winutil::EnvironmentVariable(L"PIVORA_IPC_LOG");
    std::lock_guard lock(mutex_);
    // The handle is kept while the path stays the same. path_ is updated even if the open fails,
    // so a path that can't be opened is not tried again until the variable changes; an empty path
    // closes the file.
    if (path != path_) {
      path_ = path;
      // Append access alone makes writes land at the current end, so several processes can log to
      // one file.
      file_.reset(path.empty() ? nullptr
                               : CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file_) return;
    DWORD written = 0;
    WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  std::mutex mutex_;
  std::wstring path_;           // guarded by mutex_
  winutil::UniqueHandle file_;  // guarded by mutex_
};

}  // namespace

void WriteLog(LogLevel level, std::string_view text) {
  try {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const std::string line =
        fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} [{}.{}] msgbus {}: {}\r\n", t.wYear,
                    t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                    GetCurrentProcessId(), GetCurrentThreadId(), LevelName(level), text);
    OutputDebugStringW(winutil::Utf8ToWide(line).c_str());
    static LogFile* file = new LogFile;  // outlives every thread that logs
    file->Append(line);
  } catch (...) {
    // Logging must never take the caller down.
  }
}

}  // namespace msgbus
