#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace msgbus_test {

// Owns one kernel handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// The directory of the running test executable (all binaries live there).
std::wstring BinDir();

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring QuoteArg(const std::wstring& arg);

// A child process whose standard output is collected by a thread of its own;
// terminated on destruction when still running.
class ChildProcess {
 public:
  // exe is a file name in BinDir() or a full path; args are quoted here.
  static std::unique_ptr<ChildProcess> Start(const std::wstring& exe,
                                             const std::vector<std::wstring>& args);
  ~ChildProcess();

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.Get(); }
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
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;  // waits on mutex_
  std::string output_;            // guarded by mutex_
  bool eof_ = false;              // guarded by mutex_
};

}  // namespace msgbus_test
