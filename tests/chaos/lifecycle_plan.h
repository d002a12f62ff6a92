#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace chaos {

// What may go wrong in one lifecycle, beside the library's own errors.
enum class Disruption {
  kNone,
  kWorkerKilled,    // vmwp.exe is terminated from outside
  kLauncherQuits,   // the launcher ends after a random step
  kSessionEnds,     // Windows asks the host's window to end the session
};

// One lifecycle drawn from a seed: the launcher's steps, the VM library's
// fault plan and the disruption, the same for the same seed.
struct LifecyclePlan {
  uint64_t seed = 0;
  // Launcher script lines (queries without expectations, sleeps).
  std::vector<std::string> steps;
  // The fault plan's "exports" and "settings".
  nlohmann::json exports = nlohmann::json::object();
  nlohmann::json settings = nlohmann::json::object();
  bool mirrored_network = false;
  // Off: the VM outlives its last handle, and so its host.
  bool terminate_on_last_handle_closed = true;
  Disruption disruption = Disruption::kNone;
  // For kWorkerKilled and kSessionEnds: when, after the run query answered
  // (worker) or after the host's start (session end).
  uint32_t disruption_ms = 0;
  // Faults by kind ("error", "partial error", "delay") for the table.
  std::map<std::string, int> fault_counts;
};

// Every lifecycle whose seed is a multiple of kBaselineEvery runs without
// any fault or disruption: the baseline of the run's timing figures.
inline constexpr uint64_t kBaselineEvery = 5;

LifecyclePlan DrawLifecycle(uint64_t seed);

const char* DisruptionName(Disruption disruption);

}  // namespace chaos
