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

// A stream of lines ending with `record` and at most one line more: a worker
// killed from outside may die after the capture read a line and before it
// recorded it.
bool RecordedWithOneLineInFlight(const std::string& captured, const std::string& record) {
  if (captured.compare(0, record.size(), record) != 0) return false;
  const std::string rest = captured.substr(record.size());
  return rest.empty() || rest.find('\n') == rest.size() - 1;
}

}  // namespace

LifecycleResult RunLifecycle(const LifecyclePlan& plan, const std::wstring& build_bin) {
  LifecycleResult result;
  const auto started = Clock::now();
  const auto violation = [&](const std::string& text) { result.violations.push_back(text); };

  test_support::PrivateProduct product(L"chaos", ProductOptions(plan), build_bin);
  product.Vm().SetFaults(plan.exports, plan.settings);
  json config = product.VmConfig();
  config["mirrored_network_enable"] = plan.mirrored_network;
  test_support::WriteFileText(product.Root() + L"\\vm_config.json", config.dump(2));
  std::string script;
  for (const auto& step : plan.steps) script += step + "\n";
  const std::wstring script_path = product.Root() + L"\\steps.txt";
  test_support::WriteFileText(script_path, script);

  auto launcher = test_support::LauncherSession::Start(
      product, {L"--script", script_path, L"--glbridge-port",
                std::to_wstring(test_support::FreeLoopbackPort())});
  if (!launcher || !launcher->WaitHostStarted(15000)) {
    violation("the host did not start");
    return result;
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

  // No worker of this run stays (each ends with its host's handles).
  for (unsigned long pid : findings.worker_pids) {
    if (test_support::WaitUntil([&] { return !test_support::VmwpRuns(pid); }, 10s)) continue;
    violation("vmwp.exe " + std::to_string(pid) + " outlived the host");
    Kill(pid);
  }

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

  // The kernel log holds what the guest delivered, byte for byte.
  const std::string captured =
      test_support::ReadRotatedLog(product.KernelLogPath(), kKernelLogCount);
  const std::string record = product.Vm().GuestConsole();
  const bool inexact_allowed = plan.disruption == Disruption::kWorkerKilled ||
                               (!live.is_null() && live.value("dmesg", 0) > 0);
  if (captured != record && !(inexact_allowed && RecordedWithOneLineInFlight(captured, record))) {
    violation("the kernel log (" + std::to_string(captured.size()) +
              " bytes) is not what the guest delivered (" + std::to_string(record.size()) +
              " bytes)");
  }
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return result;
}

}  // namespace chaos
