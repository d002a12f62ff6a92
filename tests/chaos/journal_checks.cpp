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
  for (const json& line : journal) {
    if (line.value("event", "") == "worker_started") {
      findings.worker_pids.push_back(line.value("pid", 0ul));
      continue;
    }
    if (!line.contains("call")) continue;
    const std::string name = line["call"];
    const json args = line.value("args", json::object());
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
      if (line.value("result", -1) == 0) stopped.insert(vm);
    }
  }
  return findings;
}

}  // namespace chaos
