#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_sandbox.h"
#include "test_support/child_process.h"
#include "test_support/host_window.h"
#include "test_support/loopback_port.h"
#include "test_support/text.h"
#include "test_support/vm_worker.h"
#include "winutil/unique_handle.h"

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
  explicit LauncherSession(std::unique_ptr<test_support::ChildProcess> launcher)
      : launcher_(std::move(launcher)) {}

  std::unique_ptr<test_support::ChildProcess> launcher_;
  DWORD host_pid_ = 0;
  winutil::UniqueHandle host_;
};

using test_support::CountLinesWith;
using test_support::EndSessionAnswer;
using test_support::FindHostWindow;
using test_support::FreeLoopbackPort;
using test_support::HeldLoopbackPort;
using test_support::RunsUnderVmAccount;
using test_support::SendQueryEndSession;
using test_support::Utf8;
using test_support::VmwpPids;

// Fails the test unless every needle appears in the text, each on a later
// line than the one before it.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles);

}  // namespace e2e
