#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winutil/unique_handle.h"

namespace msgbus_test {

using Handle = winutil::UniqueHandle;

// The directory of the running test executable (all binaries live there).
std::wstring BinDir();

// A child process whose standard output is collected by a thread of its own;
// terminated on destruction when still running.
class ChildProcess {
 public:
  // exe is a file name in BinDir() or a full path; args are quoted here.
  static std::unique_ptr<ChildProcess> Start(const std::wstring& exe,
                                             const std::vector<std::wstring>& args);
  ~ChildProcess();

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  // True when the process ended within the time; *code gets its exit code.
  bool Wait(DWORD timeout_ms, DWORD* code);
  void Kill();
  // Everything written to stdout so far; after Wait the whole output.
  std::string Output();
  // Waits until stdout holds `text` (true) or the time ran out.
  bool WaitForOutput(const std::string& text, DWORD timeout_ms);

 private:
  ChildProcess() = default;
  void Drain();

  Handle process_;
  Handle out_read_;
  DWORD pid_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;  // waits on mutex_
  std::string output_;            // guarded by mutex_
  bool eof_ = false;              // guarded by mutex_
};

}  // namespace msgbus_test
