#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "nvapi_sim/nvapi_abi.h"

namespace nvapi_sim {

// The faults of the file named by NVAPI_SIM_FAULTS (see
// nvapi_sim/sim_controls.h). Not thread-safe: the driver uses it under its
// lock.
class FaultPlan {
 public:
  // Reads the file again; the call counts start over when its text changed.
  void Refresh();

  // Counts one call of `function`: the status it returns instead of doing
  // its work, or nullopt when it works as usual.
  std::optional<Status> Take(const std::string& function);

  // Whether nvapi_QueryInterface hides `function`.
  bool IsMissing(const std::string& function) const;

 private:
  std::string text_;
  nlohmann::json plan_ = nlohmann::json::object();
  std::map<std::string, uint32_t> calls_;
};

}  // namespace nvapi_sim
