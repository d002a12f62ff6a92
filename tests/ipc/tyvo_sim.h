#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ipc_test {

// The directory of the test executable: the component directory, where
// tyvo.dll and vmwp.exe are built.
std::wstring ExeDirectory();

// Whether `expected` occurs in `calls` in this order (other calls between).
::testing::AssertionResult CalledInOrder(const std::vector<std::string>& calls,
                                         const std::vector<std::string>& expected);

// The VM library stand-in of this test process: tyvo.dll loaded from
// ExeDirectory() into the VM library table, with a call journal and a fault
// plan in temporary files of this process.
class TyvoSim {
 public:
  // Loads the library on first use; aborts the test program when it cannot.
  static TyvoSim& Instance();

  // Replaces the fault plan ({"settings": ..., "exports": ...}); the library
  // reads it at its next call and restarts its call numbers.
  void SetFaults(const nlohmann::json& plan);
  void ClearFaults();

  void ClearJournal() const;
  // The journal's lines for export calls, in call order.
  std::vector<nlohmann::json> CallLines() const;
  // Their export names.
  std::vector<std::string> Calls() const;
  size_t CountCalls(const std::string& export_name) const;

 private:
  TyvoSim();

  std::wstring journal_path_;
  std::wstring faults_path_;
  size_t fault_writes_ = 0;
};

}  // namespace ipc_test
