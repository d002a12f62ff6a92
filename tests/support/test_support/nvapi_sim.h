#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "test_support/scoped_env.h"

namespace test_support {

// The controls of the driver API stand-in nvapi64.dll: its settings
// database, its journal and its fault plan as three files in one folder,
// named in this process's environment for as long as the object lives. The
// stand-in reads the names again at every call (see
// platform/nvapi/include/nvapi_sim/sim_controls.h for the formats).
class NvapiSim {
 public:
  // "drs.json", "journal.jsonl" and "faults.json" in `dir`, which must
  // exist; none of them is made yet.
  explicit NvapiSim(const std::wstring& dir);
  NvapiSim(const NvapiSim&) = delete;
  NvapiSim& operator=(const NvapiSim&) = delete;

  const std::wstring& DatabasePath() const { return database_path_; }
  const std::wstring& JournalPath() const { return journal_path_; }

  // The database file; null when there is none or it is no JSON.
  nlohmann::json Database() const;
  void SetDatabase(const nlohmann::json& database) const;
  void SetFaults(const nlohmann::json& faults) const;

  // Where the build puts the stand-in, below the bin folder (BinPath).
  static constexpr wchar_t kLibraryInBinDir[] = L"variants\\nvapi\\nvapi64.dll";

 private:
  std::wstring database_path_;
  std::wstring journal_path_;
  std::wstring faults_path_;
  ScopedEnv env_;
};

}  // namespace test_support
