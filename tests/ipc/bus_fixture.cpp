#include "bus_fixture.h"

#include <windows.h>

#include <string>

#include <msgbus/ipc_manager.h>
#include <msgbus/querier.h>

#include "common/system_shutting_down.h"
#include "ipc/responser_register.h"
#include "test_support/bus_namespace.h"

namespace ipc_test {

void BusTest::SetUpTestSuite() { test_support::UseOwnBusNamespace(L"ipc-test-"); }

void BusTest::SetUp() {
  g_system_shutting_down = false;
  sim_.ClearFaults();
  ASSERT_TRUE(ipc::responser_register::RegisterAll());
  ASSERT_TRUE(ipc::IpcManager::Instance()->Initialize(ipc::ClientType::kOskvarVm));
  // Cleared last, so a test sees just the library calls it caused.
  sim_.ClearJournal();
}

void BusTest::TearDown() {
  g_system_shutting_down = false;
  sim_.ClearFaults();
  // The flag and the faults are reset first: during a shutdown both queries skip their work and
  // would leave the VM behind.
  Ask(ipc::QueryId::kStopOskvarVmHCS);
  Ask(ipc::QueryId::kPowerOffOskvarVmHCS);
  ipc::IpcManager::Instance()->UnInitialize();
}

nlohmann::json BusTest::Ask(ipc::QueryId id, const nlohmann::json& payload) {
  auto [code, reply] =
      ipc::IpcQuerier::QueryImpl(ipc::ClientType::kOskvarVm, id, payload, 60000, false, false);
  EXPECT_EQ(code, ipc::IpcQuerier::Code::kOk)
      << "query " << static_cast<int32_t>(id) << ": " << ipc::IpcQuerier::CodeName(code);
  return reply;
}

}  // namespace ipc_test
