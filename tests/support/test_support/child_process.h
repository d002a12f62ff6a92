#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "winutil/unique_handle.h"

namespace test_support {

struct ChildOptions {
  // Variables set in the child's environment on top of this process's; an
  // empty value leaves the variable out.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  // Standard error goes into the output too; otherwise to this process's.
  bool capture_stderr = false;
  // No console and no standard handles at all, as when started detached;
  // there is no output then.
  bool without_console = false;
};

// A child process whose standard output is collected by a thread of its own;
// terminated when the object goes while it still runs.
class ChildProcess {
 public:
  // `exe` is a file name in BinDir() or a full path; each argument is quoted
  // so that the child's argv reads it back unchanged. Null when the process
  // cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::wstring& exe,
                                             const std::vector<std::wstring>& args,
                                             const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  // True when the process ended within the time; *code gets its exit code.
  bool Wait(DWORD timeout_ms, DWORD* code);
  void Kill();
  // Everything written so far; after Wait the whole output.
  std::string Output();
  // Waits until the output holds `text` (true) or the time ran out.
  bool WaitForOutput(const std::string& text, DWORD timeout_ms);

 private:
  ChildProcess() = default;
  void Drain();

  winutil::UniqueHandle process_;
  winutil::UniqueHandle out_read_;
  DWORD pid_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;  // waits on mutex_
  std::string output_;            // guarded by mutex_
  bool eof_ = false;              // guarded by mutex_
};

struct ChildResult {
  bool started = false;
  uint32_t pid = 0;
  bool finished = false;  // within the time limit; otherwise it was terminated
  uint32_t exit_code = 0;
  std::string output;
};

// Runs a child to its end, or terminates it after `timeout_ms`.
ChildResult RunChild(const std::wstring& exe, const std::vector<std::wstring>& args,
                     const ChildOptions& options = {}, DWORD timeout_ms = 60000);

}  // namespace test_support
