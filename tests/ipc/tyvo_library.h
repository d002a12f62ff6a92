#pragma once

#include "test_support/tyvo_sim.h"

namespace ipc_test {

// The VM library stand-in of this test process: tyvo.dll loaded from the
// bin folder into the VM library table, with its fault plan and journal in a
// temporary folder of this process. Loads the library on first use; aborts
// the test program when it cannot.
test_support::TyvoSim& LoadedTyvo();

}  // namespace ipc_test
