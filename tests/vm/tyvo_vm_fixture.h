#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "report_spool.h"
#include "simulator.h"
#include "vm/tyvo_vm.h"
#include "vm/vm_config.h"
#include "vm_test_support.h"

namespace vm_test {

// Each test starts with an empty journal, no faults, an empty log and no
// reports, and the shared test configuration to adjust.
class TyvoVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareTyvo());
    Simulator::Instance().Reset();
    Logs().Clear();
    ReportSpool::Instance().Clear();
    config_ = TestConfig();
  }
  // A VM made by MakeVm must not outlive the test with its handles: a VM
  // left in the library keeps the VM id taken.
  void TearDown() override {
    for (const auto& vm : vms_) vm->Dispose();
  }

  ovm::TyvoVm& MakeVm() {
    vms_.push_back(std::make_unique<ovm::TyvoVm>(config_));
    return *vms_.back();
  }

  Simulator& Sim() { return Simulator::Instance(); }
  std::vector<std::string> ApiLines() { return Logs().StartingWith("[API] ["); }
  std::vector<std::string> Calls() { return Sim().CallNames(); }

  // Initialize, CreateVMNetWork, CreateVMRuntimeWorker; stops at the first
  // step that does not give 0.
  int32_t PrepareRuntimeWorker(ovm::TyvoVm& vm) {
    for (auto step : {&ovm::TyvoVm::Initialize, &ovm::TyvoVm::CreateVMNetWork,
                      &ovm::TyvoVm::CreateVMRuntimeWorker}) {
      if (const int32_t result = (vm.*step)(); result != 0) return result;
    }
    return 0;
  }

  ovm::VmConfig config_;
  std::vector<std::unique_ptr<ovm::TyvoVm>> vms_;
};

}  // namespace vm_test
