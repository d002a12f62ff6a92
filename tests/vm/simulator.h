#pragma once

#include "test_support/scoped_reg_key.h"
#include "test_support/tyvo_sim.h"

namespace vm_test {

// The simulated VM library of this process, the tyvo.dll the code under test
// loads from the bin folder: its fault plan and journal in a temporary
// folder, and the product's new-file-transfer setting under a registry root
// of this process. Made before tyvo.dll is loaded.
class Simulator : public test_support::TyvoSim {
 public:
  static Simulator& Instance();

  // Empties the journal, drops every fault and turns new file transfer off.
  void Reset();
  void SetNewFileTransfer(bool enabled);

 private:
  Simulator();

  test_support::ScopedRegKey registry_{L"vm"};
};

}  // namespace vm_test
