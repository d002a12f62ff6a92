#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace chaos {

// What the VM library's journal of one host process tells.
struct JournalFindings {
  // Calls that passed a handle after a call had freed it.
  std::vector<std::string> calls_on_freed_handles;
  // TyvoStopHcsVm calls on a VM that a stop had already ended.
  std::vector<std::string> second_stops;
  // Handles by kind ("conf", ...) whose Free the library refused: they may
  // still be live at exit.
  nlohmann::json refused_frees = nlohmann::json::object();
  // The worker processes the library started.
  std::vector<unsigned long> worker_pids;
};

JournalFindings ReadJournal(const std::vector<nlohmann::json>& journal);

}  // namespace chaos
