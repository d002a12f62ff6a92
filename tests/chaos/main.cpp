// chaos_run.exe: whole lifecycles of the real host, driven by the launcher
// stand-in, each with a fault plan and a disruption drawn from its seed;
// after each one the invariants are checked. Prints a table of the
// lifecycles, the faults injected by kind and the invariant violations, and
// the figures of a lifecycle's time against the fault-free ones of the same
// run. Exit code 0 when no invariant was violated.
//   chaos_run.exe [--lifecycles N] [--seed S] [--verbose]
// Lifecycle i runs with seed S + i; a failing seed reruns alone with
// --seed <it> --lifecycles 1. The records of every lifecycle that broke an
// invariant are kept in a folder named after its seed below chaos-kept,
// beside the build's bin folder; the folder is printed. Needs USER=579FE840-5C10-4692-BA6E-4EC6861050D6
// (Wine names every account after USER; the host looks for the VM's worker
// under the VM's account).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lifecycle_plan.h"
#include "lifecycle_run.h"
#include "test_support/bin_dir.h"
#include "test_support/vm_worker.h"

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t lifecycles = 10;
  uint64_t seed = GetTickCount64() % 1000000 * 1000;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lifecycles") == 0 && i + 1 < argc) {
      lifecycles = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: chaos_run.exe [--lifecycles N] [--seed S] [--verbose]\n");
      return 2;
    }
  }
  if (!test_support::RunsUnderVmAccount()) {
    std::printf("chaos run: start it with USER=579FE840-5C10-4692-BA6E-4EC6861050D6\n");
    return 2;
  }
  std::printf("chaos run: %llu lifecycles, seeds %llu to %llu\n",
              static_cast<unsigned long long>(lifecycles), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + lifecycles - 1));
  std::fflush(stdout);

  const std::wstring keep_root = test_support::BinDir() + L"\\..\\chaos-kept";
  std::map<std::string, int> faults;
  int violations = 0;
  int outliving_configured = 0;
  int outliving_workers = 0;
  std::vector<double> faulty_ms;
  std::vector<double> baseline_ms;
  for (uint64_t i = 0; i < lifecycles; ++i) {
    const chaos::LifecyclePlan plan = chaos::DrawLifecycle(seed + i);
    const chaos::LifecycleResult result =
        chaos::RunLifecycle(plan, test_support::BinDir(), keep_root);
    if (!plan.terminate_on_last_handle_closed) ++outliving_configured;
    outliving_workers += result.workers_outliving_host;
    for (const auto& [kind, count] : plan.fault_counts) faults[kind] += count;
    if (result.disrupted) ++faults[chaos::DisruptionName(plan.disruption)];
    (plan.seed % chaos::kBaselineEvery == 0 ? baseline_ms : faulty_ms).push_back(result.ms);
    violations += static_cast<int>(result.violations.size());
    if (verbose || !result.violations.empty()) {
      std::printf("seed %llu: %s, %zu faults, %.0f ms, %zu violations\n",
                  static_cast<unsigned long long>(plan.seed),
                  chaos::DisruptionName(plan.disruption), plan.exports.size(), result.ms,
                  result.violations.size());
      if (!result.violations.empty()) std::printf("  faults: %s\n", plan.exports.dump().c_str());
      for (const auto& v : result.violations) std::printf("  violation: %s\n", v.c_str());
      if (!result.kept.empty()) std::printf("  records kept in %ls\n", result.kept.c_str());
      std::fflush(stdout);
    }
  }

  std::printf("\n  %-34s %8llu\n", "lifecycles", static_cast<unsigned long long>(lifecycles));
  std::printf("    %-32s %8d\n", "VM outlives its last handle", outliving_configured);
  std::printf("    %-32s %8d\n", "worker outlived its host", outliving_workers);
  std::printf("  faults injected by kind:\n");
  for (const char* kind : {"error", "partial error", "delay", "worker killed",
                           "launcher quit mid-way", "session end"}) {
    std::printf("    %-32s %8d\n", kind, faults[kind]);
  }
  std::printf("  %-34s %8d\n", "invariant violations", violations);
  // Lines for scripts/bench: figure, value, unit, baseline, its value.
  std::printf("FIGURE\tchaos: lifecycle with faults (median)\t%.0f\tms\tfault-free lifecycle\t%.0f\n",
              Median(faulty_ms), Median(baseline_ms));
  std::printf("FIGURE\tchaos: invariant violations in %llu lifecycles\t%d\tcount\t\t\n",
              static_cast<unsigned long long>(lifecycles), violations);
  std::fflush(stdout);
  return violations == 0 ? 0 : 1;
}
