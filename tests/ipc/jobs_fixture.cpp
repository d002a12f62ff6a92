/*
 * Resets the flag, faults and journal around each test and brings a VM up by calling the jobs in
 * the order the queries arrive.
 */
#include "jobs_fixture.h"

#include "common/system_shutting_down.h"
#include "ipc/jobs.h"
#include "vm_config_document.h"

namespace ipc_test {

using namespace ipc::responser_register;

void JobsTest::SetUp() {
  g_system_shutting_down = false;
  sim_.ClearFaults();
  sim_.ClearJournal();
}

void JobsTest::TearDown() {
  g_system_shutting_down = false;
  sim_.ClearFaults();
  // Both jobs do nothing while the shutdown flag is set, hence the reset above.
  HandleStopOskvarVmHCS();
  HandlePowerOffOskvarVmHCS();
}

void JobsTest::PrepareVm() {
  ASSERT_EQ(HandleSendOskvarVmConfig(ValidConfig()), 0);
  ASSERT_EQ(HandleCreateOskvarVmHCSNetWork(), 0);
  ASSERT_EQ(HandleCreateOskvarVmHCSVMRuntimeWorker(), 0);
}

void JobsTest::StartVm() {
  ASSERT_NO_FATAL_FAILURE(PrepareVm());
  ASSERT_EQ(HandleRunOskvarVmHCS(), 0);
}

}  // namespace ipc_test
