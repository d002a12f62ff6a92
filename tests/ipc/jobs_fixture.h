#pragma once

#include <gtest/gtest.h>

#include "test_support/log_capture.h"
#include "tyvo_library.h"
#include "vm/vm_holder.h"

namespace ipc_test {

// Calls the jobs straight from the test thread against the VM library
// stand-in, with a fresh fault plan and journal, and leaves the holder empty
// and the library's VM stopped behind every test.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // 81000, 81004 and 81005 with a valid document, each answering 0.
  void PrepareVm();
  // PrepareVm, then 81001.
  void StartVm();

  test_support::TyvoSim& sim_ = LoadedTyvo();
  ovm::VmHolder& holder_ = ovm::VmHolder::Instance();
  test_support::LogCapture log_;
};

}  // namespace ipc_test
