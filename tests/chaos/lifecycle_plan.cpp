#include "lifecycle_plan.h"

#include <random>

namespace chaos {
namespace {

// The exports the host calls on the launcher's road, in its order.
constexpr const char* kCalledExports[] = {
    "TyvoNewHcsVmConf",       "TyvoSetHcsVmGuid",           "TyvoAddHcsVmComPort",
    "TyvoAddHcsVmDisk",       "TyvoGrantHcsVmDiskPermission", "TyvoAddPciDevice",
    "TyvoNewHcsVmNetWork",    "TyvoNewHcsVm",               "TyvoStartHcsVm",
    "TyvoAddMirroredNetwork", "TyvoStopHcsVm",              "TyvoStopHcsVmByGuid",
    "TyvoFreeHcsVmConf",      "TyvoFreeHcsVm",              "TyvoNewHcsVmDmesg",
    "TyvoSetHcsVmDmesgPipename", "TyvoStartHcsVmDmesg",     "TyvoStopHcsVmDmesg",
    "TyvoFreeHcsVmDmesg",     "TyvoNewLdtForwarder",        "TyvoSetRenderRefcountCallback",
    "TyvoSetLdtForwarderId",  "TyvoStartLdtForwarder",      "TyvoStopLdtForwarder",
    "TyvoFreeLdtForwarder",   "TyvoPressPowerButton",
};

// Library errors the host gives a meaning: 1122 (shutdown in progress), the
// mapped codes (a few of each range), and codes without an entry.
constexpr int32_t kErrorCodes[] = {1122, 10001, 10002, 1100, 1129, 14, 21, 1011,
                                   22,   3013,  3016,  3017, 3027, 5,    87};

template <typename T, size_t N>
const T& Pick(std::mt19937_64& random, const T (&values)[N]) {
  return values[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

bool Chance(std::mt19937_64& random, double p) {
  return std::bernoulli_distribution(p)(random);
}

uint32_t Between(std::mt19937_64& random, uint32_t low, uint32_t high) {
  return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

}  // namespace

const char* DisruptionName(Disruption disruption) {
  switch (disruption) {
    case Disruption::kNone:
      return "none";
    case Disruption::kWorkerKilled:
      return "worker killed";
    case Disruption::kLauncherQuits:
      return "launcher quit mid-way";
    case Disruption::kSessionEnds:
      return "session end";
  }
  return "none";
}

LifecyclePlan DrawLifecycle(uint64_t seed) {
  LifecyclePlan plan;
  plan.seed = seed;
  std::mt19937_64 random(seed);
  // The guest powers off a while after the power button.
  plan.settings = {{"power_button_delay_ms", Between(random, 100, 1500)},
                   {"console_interval_ms", Between(random, 5, 50)}};
  plan.steps = {"query config file vm_config.json", "query network", "query worker",
                "query run"};
  plan.steps.push_back("sleep " + std::to_string(Between(random, 0, 1200)));
  if (Chance(random, 0.4)) {
    plan.steps.push_back("query button");
    plan.steps.push_back("sleep " + std::to_string(Between(random, 0, 2000)));
  }
  plan.steps.push_back("query stop");
  plan.steps.push_back("query poweroff");
  if (seed % kBaselineEvery == 0) return plan;

  const int faults = static_cast<int>(Between(random, 0, 3));
  for (int i = 0; i < faults; ++i) {
    const std::string name = Pick(random, kCalledExports);
    nlohmann::json rule;
    if (Chance(random, 0.25)) {
      rule = {{"delay_ms", Between(random, 20, 400)}};
      ++plan.fault_counts["delay"];
    } else {
      rule = {{"error", Pick(random, kErrorCodes)}};
      if (Chance(random, 0.3)) {
        rule["partial"] = true;
        ++plan.fault_counts["partial error"];
      } else {
        ++plan.fault_counts["error"];
      }
    }
    // Mostly the first call; sometimes every call.
    if (!Chance(random, 0.2)) rule["on_call"] = 1;
    plan.exports[name].push_back(rule);
  }
  // The road to the mirrored network: the default network fails with 3016
  // or 3017 while mirrored networking is on.
  if (Chance(random, 0.15)) {
    plan.mirrored_network = true;
    nlohmann::json& network = plan.exports["TyvoNewHcsVmNetWork"];
    if (!network.is_array()) network = nlohmann::json::array();
    network.insert(network.begin(),
                   nlohmann::json{{"on_call", 1}, {"error", Chance(random, 0.5) ? 3016 : 3017}});
    ++plan.fault_counts["error"];
  }

  const uint32_t roll = Between(random, 0, 99);
  if (roll < 15) {
    plan.disruption = Disruption::kWorkerKilled;
    plan.disruption_ms = Between(random, 0, 1500);
  } else if (roll < 35) {
    plan.disruption = Disruption::kLauncherQuits;
    plan.steps.resize(Between(random, 1, static_cast<uint32_t>(plan.steps.size()) - 1));
  } else if (roll < 55) {
    plan.disruption = Disruption::kSessionEnds;
    plan.disruption_ms = Between(random, 0, 4000);
  }
  // Drawn last, so that every draw above stays what it was for a seed.
  plan.terminate_on_last_handle_closed = !Chance(random, 0.3);
  return plan;
}

}  // namespace chaos
