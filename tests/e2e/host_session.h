#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "host_sandbox.h"

namespace e2e {

// The sandbox's launcher stand-in, which starts the sandbox's host and runs
// its steps; its JSON output lines are read as they come.
class LauncherSession {
 public:
  // Starts the launcher with these arguments; null when it cannot start.
  static std::unique_ptr<LauncherSession> Start(const HostSandbox& sandbox,
                                                const std::vector<std::wstring>& args);

  // Waits for the launcher to report the started host and opens the host's
  // process (it lives at least until the launcher ends).
  bool WaitHostStarted(DWORD timeout_ms);
  DWORD HostPid() const { return host_pid_; }
  HANDLE HostProcess() const { return host_.Get(); }
  bool HostRunning() const;
  // The host's exit code once it has ended within the time.
  std::optional<DWORD> WaitHostExit(DWORD timeout_ms) const;

  // The launcher's exit code once it has ended within the time.
  std::optional<DWORD> WaitLauncherExit(DWORD timeout_ms);
  void KillLauncher() { launcher_->Kill(); }

  // Output lines whose "event" is the given one, in order.
  std::vector<nlohmann::json> Events(const std::string& event);
  // Waits for the first line of this event whose "name" (when given) matches.
  std::optional<nlohmann::json> WaitForEvent(const std::string& event, DWORD timeout_ms,
                                             const std::string& name = std::string());
  std::string Output() { return launcher_->Output(); }

 private:
  explicit LauncherSession(std::unique_ptr<msgbus_test::ChildProcess> launcher)
      : launcher_(std::move(launcher)) {}

  std::unique_ptr<msgbus_test::ChildProcess> launcher_;
  DWORD host_pid_ = 0;
  msgbus_test::Handle host_;
};

// The host's hidden window, once the process with this id has made it.
HWND FindHostWindow(DWORD pid, DWORD timeout_ms);

// Answer of the window to WM_QUERYENDSESSION.
struct EndSessionAnswer {
  bool delivered = false;  // SendMessageTimeoutW succeeded
  LRESULT result = 0;
  double ms = 0;  // from sending to the answer
};
EndSessionAnswer SendQueryEndSession(HWND window, LPARAM lparam, DWORD timeout_ms);

// Whether this process's token user is named by the VM's id, the account the
// host looks for the VM's worker under (children inherit it under Wine).
bool RunsUnderVmAccount();

// Ids of the running processes named vmwp.exe.
std::vector<DWORD> VmwpPids();

// A loopback TCP port bound and listened on by this process while it lives.
class HeldLoopbackPort {
 public:
  HeldLoopbackPort();
  ~HeldLoopbackPort();
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  uint16_t Port() const { return port_; }

 private:
  uintptr_t socket_;
  uint16_t port_ = 0;
};

// A loopback TCP port that was free a moment ago.
uint16_t FreeLoopbackPort();

// Fails the test unless every needle appears in the text, each on a later
// line than the one before it.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles);

}  // namespace e2e
