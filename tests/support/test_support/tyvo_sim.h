#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/kernel_log.h"

namespace test_support {

// The controls of the simulated VM library tyvo.dll: the fault plan it
// follows (TYVO_SIM_FAULTS) and the journal of calls and events it writes
// (TYVO_SIM_JOURNAL), as two files in one folder. A library reads both names
// once, when it is loaded, so the variables must be in place before: in this
// process (SetInThisProcess) for a library the code under test loads, or in
// the environment of a host process started afterwards (Variables).
class TyvoSim {
 public:
  static constexpr wchar_t kFaultsVariable[] = L"TYVO_SIM_FAULTS";
  static constexpr wchar_t kJournalVariable[] = L"TYVO_SIM_JOURNAL";

  // The files "faults.json" and "journal.jsonl" in `dir`, which must exist.
  // Without `journal` the library writes none.
  explicit TyvoSim(const std::wstring& dir, bool journal = true);
  TyvoSim(const TyvoSim&) = delete;
  TyvoSim& operator=(const TyvoSim&) = delete;

  const std::wstring& FaultsPath() const { return faults_path_; }
  const std::wstring& JournalPath() const { return journal_path_; }
  // The two variables with their values (empty: unset).
  std::vector<std::pair<std::wstring, std::wstring>> Variables() const;
  void SetInThisProcess() const;

  // The fault plan: {"settings": {...}, "exports": {"TyvoStartHcsVm":
  // {"error": 1122}, ...}}. The library reads the file again at its next
  // call when its size or time stamp has changed, and restarts its call
  // numbers then.
  void SetPlan(const nlohmann::json& plan);
  // A plan of these "exports" (and "settings").
  void SetFaults(const nlohmann::json& exports,
                 const nlohmann::json& settings = nlohmann::json::object());
  // The fault file as it is given, valid or not.
  void WritePlanText(const std::string& text);
  // Removes the fault file: no faults and the default settings.
  void ClearFaults() const;

  // Every journal line so far, in order. A line that is not JSON throws; a
  // last line without its line end is still being written and left out.
  std::vector<nlohmann::json> Journal() const;
  // The lines of export calls; with `export_name`, of that export only.
  std::vector<nlohmann::json> Calls(const std::string& export_name = {}) const;
  std::vector<std::string> CallNames() const;
  size_t CountCalls(const std::string& export_name) const;
  // The lines of events ("worker_started", "worker_exit", "live_handles",
  // "fault_plan"); with `event`, of that kind only.
  std::vector<nlohmann::json> Events(const std::string& event = {}) const;
  // The last report of live handles made at `when` ("exit": when the
  // library's process ended; "demand"): its "handles" by kind, {"conf": n,
  // "vm": n, "dmesg": n, "fwd": n}; null when there is none.
  nlohmann::json LiveHandles(const std::string& when = "exit") const;
  // What the guests' consoles wrote into their COM1 pipe for a reader, as
  // their workers recorded it: the records of every worker the journal
  // names, in the order the workers started.
  std::vector<ConsoleWrite> ConsoleWrites() const;
  // Their text alone.
  std::string GuestConsole() const;
  // When the first kernel-log capture that was told to stop was told so
  // (its "dmesg_stopping" event); none when no capture was.
  std::optional<int64_t> CaptureStopQpc() const;
  void ClearJournal() const;

  // Both: an empty journal and no fault file.
  void Clear() const;

 private:
  // Journal lines that carry `key`, with `value` there when one is given.
  std::vector<nlohmann::json> LinesWith(const char* key, const std::string& value) const;

  std::wstring faults_path_;
  std::wstring journal_path_;
  bool journal_;
  size_t plans_written_ = 0;
};

}  // namespace test_support
