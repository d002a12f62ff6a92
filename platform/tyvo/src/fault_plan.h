#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tyvo_sim {

class CallbackDispatcher;
class Journal;

// Behaviour settings of the simulation, from the "settings" object of the
// fault file.
struct SimSettings {
  uint32_t power_button_delay_ms = 1000;   // guest shutdown time after the power button
  bool ignore_power_button = false;        // the guest ignores the power button
  uint32_t console_interval_ms = 100;      // pause between bursts of the guest's console lines
  uint32_t console_lines_per_tick = 1;     // lines per burst
  uint32_t worker_stop_timeout_ms = 5000;  // wait for the worker to stop before killing it
  std::wstring worker_path;                // empty: vmwp.exe next to tyvo.dll
};

// What an export does before (or instead of) its work.
struct FaultDecision {
  uint32_t call_number = 0;  // 1 for the first call of this export since the plan was read
  uint32_t delay_ms = 0;
  std::optional<int32_t> error;
  bool partial = false;  // the work is done before the error is answered
  bool crash = false;
};

// The fault file named by TYVO_SIM_FAULTS:
//   {"settings": {"power_button_delay_ms": 200, ...},
//    "exports": {"TyvoStartHcsVm": {"error": 1122},
//                "TyvoNewHcsVmNetWork": [{"on_call": 2, "error": 3016}, {"delay_ms": 50}],
//                "TyvoStopHcsVm": {"on_call": [1, 3], "delay_ms": 300},
//                "TyvoNewHcsVmDmesg": {"error": 5, "partial": true},
//                "TyvoAddMirroredNetwork": {"crash": true}}}
// A rule applies to every call, or only to the calls numbered by "on_call";
// the first rule that applies is used: sleep "delay_ms", then crash with an
// access violation ("crash"), or answer "error" without doing the work; with
// "partial" the work is done first (a New export stores and counts its
// handle, a start starts) and the error is answered all the same, as a
// library does that fails half-way.
// Unknown keys or export names make the whole file invalid (no faults, default
// settings, an event in the journal). The file is read at the first call and
// read again when its time stamp or size changes; reading it again restarts
// the call numbers.
class FaultPlan {
 public:
  static constexpr wchar_t kPathVariable[] = L"TYVO_SIM_FAULTS";

  FaultPlan(Journal& journal, CallbackDispatcher& callbacks);

  // Counts one call of the export and decides what it does.
  FaultDecision OnCall(std::string_view export_name);
  SimSettings Settings();

 private:
  struct Rule {
    std::vector<uint32_t> on_calls;  // empty: every call
    uint32_t delay_ms = 0;
    std::optional<int32_t> error;
    bool partial = false;
    bool crash = false;
  };
  struct Stamp {
    bool exists = false;
    uint64_t write_time = 0;
    uint64_t size = 0;
    bool operator==(const Stamp&) const = default;
  };

  void ReloadIfChanged();
  Stamp ReadStamp() const;
  void Load();

  Journal& journal_;
  CallbackDispatcher& callbacks_;
  const std::wstring path_;

  std::mutex mutex_;
  std::optional<Stamp> stamp_;  // guarded by mutex_; nullopt before the first read
  std::map<std::string, std::vector<Rule>> rules_;  // guarded by mutex_
  std::map<std::string, uint32_t> calls_;           // guarded by mutex_
  SimSettings settings_;                            // guarded by mutex_
};

}  // namespace tyvo_sim
