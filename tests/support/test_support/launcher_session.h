#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/child_process.h"
#include "test_support/private_product.h"
#include "winutil/unique_handle.h"

namespace test_support {

// The product's launcher stand-in, which starts the product's host and runs
// its steps; its JSON output lines are read as they come. The host driver of
// the end-to-end tests and of the chaos run.
class LauncherSession {
 public:
  // Starts the launcher of `product` with these arguments (its bus namespace
  // first); null when it cannot start.
  static std::unique_ptr<LauncherSession> Start(const PrivateProduct& product,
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
  bool LauncherRunning();

  // Output lines whose "event" is the given one, in order.
  std::vector<nlohmann::json> Events(const std::string& event);
  // Waits for the first line of this event whose "name" (when given) matches.
  std::optional<nlohmann::json> WaitForEvent(const std::string& event, DWORD timeout_ms,
                                             const std::string& name = std::string());
  std::string Output() { return launcher_->Output(); }

 private:
  explicit LauncherSession(std::unique_ptr<ChildProcess> launcher)
      : launcher_(std::move(launcher)) {}

  std::unique_ptr<ChildProcess> launcher_;
  DWORD host_pid_ = 0;
  winutil::UniqueHandle host_;
};

}  // namespace test_support
