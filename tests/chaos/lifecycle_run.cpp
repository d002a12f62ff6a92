#include "lifecycle_run.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "journal_checks.h"
#include "reply_rules.h"
#include "test_support/files.h"
#include "test_support/host_window.h"
#include "test_support/kernel_log.h"
#include "test_support/launcher_session.h"
#include "test_support/loopback_port.h"
#include "test_support/private_product.h"
#include "test_support/vm_worker.h"
#include "test_support/wait.h"
#include "winutil/unique_handle.h"

namespace chaos {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The host ends at the launcher's timer tick after the launcher has gone; an
// end of session adds its poll (4.5 s) and a stop; injected delays add more.
constexpr DWORD kHostExitBudgetMs = 20000;
constexpr DWORD kLauncherBudgetMs = 120000;
constexpr uint32_t kKernelLogCount = 30;

test_support::PrivateProduct::Options ProductOptions(const LifecyclePlan& plan) {
  test_support::PrivateProduct::Options options;
  options.vm_settings = plan.settings;
  return options;
}

void Kill(DWORD pid) {
  winutil::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;
  TerminateProcess(process.get(), 9);
  WaitForSingleObject(process.get(), 5000);
}

// Sends the end of the session the way Windows does: the query, then the
// end itself.
bool EndSession(DWORD host_pid) {
  const HWND window = test_support::FindHostWindow(host_pid, 10000);
  if (window == nullptr) return false;
  const auto answer = test_support::SendQueryEndSession(window, 0, 15000);
  DWORD_PTR unused = 0;
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &unused);
  return answer.delivered;
}

// A worker is gone once its VM has ended; one whose VM outlives its last
// handle is still there when its VM ran as the host ended, and is then ended
// here by its process id, as nothing else would end it.
void CheckWorker(const WorkerFate& worker, const LifecyclePlan& plan, bool killed,
                 LifecycleResult* result) {
  const auto gone_within = [&](std::chrono::milliseconds time) {
    return test_support::WaitUntil([&] { return !test_support::VmwpRuns(worker.pid); }, time);
  };
  const std::string name = "vmwp.exe " + std::to_string(worker.pid);
  if (killed || worker.ends_with_library_process || worker.stopped || worker.exit_seen) {
    if (!gone_within(10s)) {
      result->violations.push_back(name + " outlived the host although its VM had ended" +
                                   (worker.ends_with_library_process ? " with it" : ""));
      Kill(worker.pid);
    }
    return;
  }
  if (worker.power_button) {
    // The guest powers off by itself, the host there or not.
    const auto delay = std::chrono::milliseconds(plan.settings.value("power_button_delay_ms", 0));
    if (!gone_within(delay + 10s)) {
      result->violations.push_back(name + " did not end after the power button");
      Kill(worker.pid);
    }
    return;
  }
  if (!test_support::VmwpRuns(worker.pid)) {
    result->violations.push_back(name + " ended with its host although its VM outlives it");
    return;
  }
  ++result->workers_outliving_host;
  Kill(worker.pid);
}

// A folder below `root` named after the seed that no earlier run took.
std::wstring KeepFolder(const std::wstring& root, uint64_t seed) {
  const std::wstring base = root + L"\\seed-" + std::to_wstring(seed);
  std::wstring folder = base;
  for (int n = 2; GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; ++n) {
    folder = base + L"-" + std::to_wstring(n);
  }
  return folder;
}

}  // namespace

LifecycleResult RunLifecycle(const LifecyclePlan& plan, const std::wstring& build_bin,
                             const std::wstring& keep_root) {
  LifecycleResult result;
  const auto started = Clock::now();
  const auto violation = [&](const std::string& text) { result.violations.push_back(text); };

  test_support::PrivateProduct product(L"chaos", ProductOptions(plan), build_bin);
  product.Vm().SetFaults(plan.exports, plan.settings);
  json config = product.VmConfig();
  config["mirrored_network_enable"] = plan.mirrored_network;
  config["terminate_on_last_handle_closed_enable"] = plan.terminate_on_last_handle_closed;
  test_support::WriteFileText(product.Root() + L"\\vm_config.json", config.dump(2));
  std::string script;
  for (const auto& step : plan.steps) script += step + "\n";
  const std::wstring script_path = product.Root() + L"\\steps.txt";
  test_support::WriteFileText(script_path, script);

  auto launcher = test_support::LauncherSession::Start(
      product, {L"--script", script_path, L"--glbridge-port",
                std::to_wstring(test_support::FreeLoopbackPort())});
  // The records of a lifecycle that broke an invariant, for its seed.
  const auto finish = [&] {
    if (!result.violations.empty()) {
      if (launcher) test_support::WriteFileText(product.Root() + L"\\launcher.txt", launcher->Output());
      result.kept = KeepFolder(keep_root, plan.seed);
      if (!product.KeepRecords(result.kept)) result.kept += L" (in part)";
    }
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return result;
  };
  if (!launcher || !launcher->WaitHostStarted(15000)) {
    violation("the host did not start");
    return finish();
  }
  const DWORD host_pid = launcher->HostPid();

  if (plan.disruption == Disruption::kSessionEnds) {
    Sleep(plan.disruption_ms);
    result.disrupted = EndSession(host_pid);
  } else if (plan.disruption == Disruption::kWorkerKilled) {
    if (launcher->WaitForEvent("reply", 30000, "run")) {
      Sleep(plan.disruption_ms);
      const auto workers = test_support::VmwpPids();
      for (DWORD pid : workers) Kill(pid);
      result.disrupted = !workers.empty();
    }
  } else if (plan.disruption == Disruption::kLauncherQuits) {
    result.disrupted = true;
  }

  if (!launcher->WaitLauncherExit(kLauncherBudgetMs)) {
    violation("the launcher's steps did not end");
    launcher->KillLauncher();
  }
  const auto exit_code = launcher->WaitHostExit(kHostExitBudgetMs);
  if (!exit_code) {
    violation("the host did not end within " + std::to_string(kHostExitBudgetMs) + " ms");
    Kill(host_pid);
  } else if (*exit_code != 0 && *exit_code != 1) {
    violation("the host ended with exit code " + std::to_string(*exit_code));
  }

  // Every reply from the codes its query allows in the host's state.
  HostState state;
  state.session_ended = plan.disruption == Disruption::kSessionEnds && result.disrupted;
  for (const json& reply : launcher->Events("reply")) {
    const std::string name = reply.value("name", "");
    if (reply.value("transport", "") != "ok") continue;  // the host had gone
    if (!reply["reply"].is_number_integer()) {
      violation(name + " answered " + reply["reply"].dump());
      continue;
    }
    const int64_t code = reply["reply"].get<int64_t>();
    if (!ReplyAllowed(name, state, code)) {
      violation(name + " answered " + std::to_string(code) + " (vm held: " +
                (state.vm_held ? (*state.vm_held ? "yes" : "no") : "maybe") + ")");
    }
    Advance(name, code, &state);
  }

  const std::vector<json> journal = product.Vm().Journal();
  const JournalFindings findings = ReadJournal(journal);
  for (const auto& call : findings.calls_on_freed_handles) violation("call on a freed handle: " + call);
  for (const auto& call : findings.second_stops) violation("VM stopped twice: " + call);

  const bool killed = plan.disruption == Disruption::kWorkerKilled && result.disrupted;
  for (const WorkerFate& worker : findings.workers) CheckWorker(worker, plan, killed, &result);

  // Live handles at exit: the VM object may stay in the holder (one
  // configuration, one VM); a handle whose Free the library refused stays.
  const json live = product.Vm().LiveHandles("exit");
  if (exit_code && live.is_null()) {
    violation("no report of live handles at the host's exit");
  } else if (!live.is_null()) {
    const json kept = {{"conf", 1}, {"vm", 1}, {"dmesg", 0}, {"fwd", 0}};
    for (const auto& [kind, count] : live.items()) {
      const int allowed = kept.value(kind, 0) + findings.refused_frees.value(kind, 0);
      if (count.get<int>() > allowed) {
        violation(std::to_string(count.get<int>()) + " live " + kind + " handles at exit");
      }
    }
  }

  // The kernel log holds what the guest wrote until its capture stopped.
  test_support::CaptureEnd end;
  end.stop_qpc = product.Vm().CaptureStopQpc();
  end.worker_killed = killed;
  const std::string mismatch = test_support::KernelLogMismatch(
      test_support::ReadRotatedLog(product.KernelLogPath(), kKernelLogCount),
      product.Vm().ConsoleWrites(), end);
  if (!mismatch.empty()) violation(mismatch);
  return finish();
}

}  // namespace chaos
