#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "host_sandbox.h"
#include "host_window.h"
#include "loopback_port.h"
#include "vm_worker.h"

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
  HANDLE HostProcess() const { return host_.get(); }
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

using host_driver::EndSessionAnswer;
using host_driver::FindHostWindow;
using host_driver::FreeLoopbackPort;
using host_driver::HeldLoopbackPort;
using host_driver::RunsUnderVmAccount;
using host_driver::SendQueryEndSession;
using host_driver::VmwpPids;

// Fails the test unless every needle appears in the text, each on a later
// line than the one before it.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles);

}  // namespace e2e
