#include "test_support/nvapi_sim.h"

#include "nvapi_sim/sim_controls.h"
#include "test_support/files.h"

namespace test_support {

NvapiSim::NvapiSim(const std::wstring& dir)
    : database_path_(dir + L"\\drs.json"),
      journal_path_(dir + L"\\journal.jsonl"),
      faults_path_(dir + L"\\faults.json") {
  env_.Set(nvapi_sim::kDatabaseVariable, database_path_);
  env_.Set(nvapi_sim::kJournalVariable, journal_path_);
  env_.Set(nvapi_sim::kFaultsVariable, faults_path_);
}

nlohmann::json NvapiSim::Database() const {
  if (!FileExists(database_path_)) return nullptr;
  // Parsing with exceptions off yields a discarded value for malformed text, which the next line
  // turns into null, the same answer as for a missing file.
  nlohmann::json database = nlohmann::json::parse(ReadFileText(database_path_), nullptr, false);
  return database.is_discarded() ? nullptr : database;
}

void NvapiSim::SetDatabase(const nlohmann::json& database) const {
  WriteFileText(database_path_, database.dump());
}

void NvapiSim::SetFaults(const nlohmann::json& faults) const {
  WriteFileText(faults_path_, faults.dump());
}

}  // namespace test_support
