#pragma once

#include <string>
#include <vector>

#include "lifecycle_plan.h"

namespace chaos {

struct LifecycleResult {
  std::vector<std::string> violations;
  double ms = 0;  // from the launcher's start to the end of the checks
  bool disrupted = false;  // the plan's disruption happened
};

// Runs one lifecycle against a real host in a private copy of the product
// taken from `build_bin`, then checks the invariants.
LifecycleResult RunLifecycle(const LifecyclePlan& plan, const std::wstring& build_bin);

}  // namespace chaos
