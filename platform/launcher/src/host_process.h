#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "options.h"
#include "winutil/unique_handle.h"

namespace launcher {

// The host's whole command line: its quoted path, the two launch options
// (unless left out), the --host-arg arguments, then the --host-raw texts.
std::wstring HostCommandLine(const Options& options, const std::wstring& path, DWORD self_pid);

// The started host process.
class HostProcess {
 public:
  // Starts path with the command line in the path's directory, sharing no
  // handles (not even standard ones); empty with *error on failure.
  static std::unique_ptr<HostProcess> Start(const std::wstring& path, std::wstring command_line,
                                            std::string* error);

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  bool HasExited() const;
  // The exit code once the process has ended within the time.
  std::optional<DWORD> WaitExit(uint32_t timeout_ms) const;
  void Kill() const;

 private:
  HostProcess(winutil::UniqueHandle process, DWORD pid) : process_(std::move(process)), pid_(pid) {}

  winutil::UniqueHandle process_;
  DWORD pid_;
};

}  // namespace launcher
