#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace chaos {

// What the journal tells of one VM's worker process.
struct WorkerFate {
  unsigned long pid = 0;
  std::string vm;  // the VM handle's name
  // The VM ends with its last handle, and so with the library's process.
  bool ends_with_library_process = false;
  // A call ended the VM after it started: a stop by handle or by id, or the
  // free of the last handle of a VM that ends with it.
  bool stopped = false;
  // The power button was pressed while it ran: the guest powers off by
  // itself a while later.
  bool power_button = false;
  // The library saw the worker end.
  bool exit_seen = false;
};

// What the VM library's journal of one host process tells.
struct JournalFindings {
  // Calls that passed a handle after a call had freed it.
  std::vector<std::string> calls_on_freed_handles;
  // TyvoStopHcsVm calls on a VM that a stop had already ended.
  std::vector<std::string> second_stops;
  // Handles by kind ("conf", ...) whose Free the library refused: they may
  // still be live at exit.
  nlohmann::json refused_frees = nlohmann::json::object();
  // The worker processes the library started, in order.
  std::vector<WorkerFate> workers;
};

JournalFindings ReadJournal(const std::vector<nlohmann::json>& journal);

}  // namespace chaos
