#pragma once

#include <string>
#include <vector>

#include "lifecycle_plan.h"

namespace chaos {

struct LifecycleResult {
  std::vector<std::string> violations;
  double ms = 0;  // from the launcher's start to the end of the checks
  bool disrupted = false;  // the plan's disruption happened
  // Workers that outlived their host, as their VM's configuration and state
  // said they would (each then ended by its process id).
  int workers_outliving_host = 0;
  // Where the product's records were kept after a violation; empty otherwise.
  std::wstring kept;
};

// Runs one lifecycle against a real host in a private copy of the product
// taken from `build_bin`, then checks the invariants. After a violation the
// product's records (the host's log, the launcher's output, the VM
// library's journal and console records, the kernel log) are kept in a
// folder of their own below `keep_root`.
LifecycleResult RunLifecycle(const LifecyclePlan& plan, const std::wstring& build_bin,
                             const std::wstring& keep_root);

}  // namespace chaos
