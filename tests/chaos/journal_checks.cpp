/*
 * Replays a journal of library calls and worker events in order and gathers what went wrong and
 * how each worker ended. Handles are tracked by name in two sets, one of freed handles and one of
 * stopped VMs, and each line is checked against them before it is added. The order of the journal
 * therefore decides the findings.
 */
#include "journal_checks.h"

#include <map>
#include <set>

namespace chaos {
namespace {

using nlohmann::json;

// The handle kind each Free export releases.
const std::map<std::string, std::string> kFrees = {{"TyvoFreeHcsVmConf", "conf"},
                                                   {"TyvoFreeHcsVm", "vm"},
                                                   {"TyvoFreeHcsVmDmesg", "dmesg"},
                                                   {"TyvoFreeLdtForwarder", "fwd"}};

// Whether the call did its work: answered 0, or failed only after it
// (a partial fault).
bool WorkDone(const json& call) {
  // A missing field counts as -1, so a line with neither result is taken as work not done. A call
  // with result -1 and work_result 0 did its work.
  return call.value("result", -1) == 0 || call.value("work_result", -1) == 0;
}

std::string Describe(const json& call) {
  return call.value("call", "") + " " + call.value("args", json::object()).dump() + " (seq " +
         std::to_string(call.value("seq", 0)) + ")";
}

}  // namespace

JournalFindings ReadJournal(const std::vector<json>& journal) {
  JournalFindings findings;
  std::set<std::string> freed;
  std::set<std::string> stopped;
  // The workers whose VM still runs, as far as the journal tells.
  const auto running = [&](const std::string& vm) {
    // The pointers lead into findings.workers and are valid only until the next worker is added,
    // so callers use them at once. An empty name selects all running workers.
    std::vector<WorkerFate*> found;
    for (WorkerFate& worker : findings.workers) {
      if (!worker.stopped && !worker.exit_seen && (vm.empty() || worker.vm == vm)) {
        found.push_back(&worker);
      }
    }
    return found;
  };
  for (const json& line : journal) {
    const std::string event = line.value("event", "");
    if (event == "worker_started") {
      WorkerFate worker;
      worker.pid = line.value("pid", 0ul);
      worker.vm = line.value("vm", "");
      worker.ends_with_library_process = line.value("ends_with_library_process", false);
      findings.workers.push_back(worker);
      continue;
    }
    if (event == "worker_exit") {
      for (WorkerFate& worker : findings.workers) {
        if (worker.pid == line.value("pid", 0ul)) worker.exit_seen = true;
      }
      continue;
    }
    if (!line.contains("call")) continue;
    const std::string name = line["call"];
    const json args = line.value("args", json::object());
    // Checked before this line's own free is recorded: the first free of a handle is fine, a
    // second one is reported.
    for (const auto& [key, value] : args.items()) {
      if (value.is_string() && freed.count(value.get<std::string>()) != 0) {
        findings.calls_on_freed_handles.push_back(Describe(line));
      }
    }
    if (const auto free = kFrees.find(name); free != kFrees.end()) {
      const std::string handle = args.begin().value().is_string() ? args.begin().value() : "";
      if (WorkDone(line)) {
        freed.insert(handle);
      } else if (line.value("fault", "") == "error") {
        findings.refused_frees[free->second] = findings.refused_frees.value(free->second, 0) + 1;
      }
    }
    if (name == "TyvoStopHcsVm") {
      const std::string vm = args.value("vm", "");
      if (stopped.count(vm) != 0) findings.second_stops.push_back(Describe(line));
      // Goes by the reported result, not by WorkDone. A stop that worked but answered with a
      // failure may thus be repeated without counting as a second stop.
      if (line.value("result", -1) == 0) stopped.insert(vm);
    }
    if (!WorkDone(line)) continue;
    if (name == "TyvoStopHcsVm" || name == "TyvoStopHcsVmByGuid") {
      // By id: every VM of that id, and the host has only one.
      for (WorkerFate* worker : running(args.value("vm", ""))) worker->stopped = true;
    } else if (name == "TyvoFreeHcsVm") {
      // Freeing the handle ends only VMs tied to the library's process; others keep running and
      // stay unstopped.
      for (WorkerFate* worker : running(args.value("vm", ""))) {
        if (worker->ends_with_library_process) worker->stopped = true;
      }
    } else if (name == "TyvoPressPowerButton") {
      // The press names no VM, so all running workers are marked. They still count as running
      // until a stop or an exit is seen.
      for (WorkerFate* worker : running("")) worker->power_button = true;
    }
  }
  return findings;
}

}  // namespace chaos
