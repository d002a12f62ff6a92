#pragma once

#include <vector>

#include "host_process.h"
#include "launcher_bus.h"
#include "step.h"

namespace launcher {

// Runs the steps in order, one output line each, and counts the ones that
// failed; a failed step does not stop the later ones. host and bus may be
// null (no host started, bus not served).
class StepRunner {
 public:
  StepRunner(uint32_t default_timeout_ms, HostProcess* host, LauncherBus* bus)
      : default_timeout_ms_(default_timeout_ms), host_(host), bus_(bus) {}

  int Run(const std::vector<Step>& steps);

 private:
  bool RunQuery(int index, const Step& step);
  bool RunWaitExit(int index, const Step& step);

  const uint32_t default_timeout_ms_;
  HostProcess* const host_;
  LauncherBus* const bus_;
};

}  // namespace launcher
