/*
 * Lets one process be both server and client of the message bus. SetUp points the library at a
 * namespace and a log of the test's own, a test then registers handlers with Respond, and Ask
 * queries the same client type that Serve initialises. TearDown uninitialises the library before
 * it clears the variables, which are process-wide and would otherwise reach the next test.
 */
#include "bus_test.h"

#include <windows.h>

namespace msgbus_test {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BusTest::SetUp() {
  test_support::UseOwnBusNamespace(L"test");
  SetEnvironmentVariableW(L"PIVORA_IPC_LOG", log_path_.c_str());
}

void BusTest::SetServerTimeouts(const wchar_t* read_ms, const wchar_t* idle_ms) {
  // A null value deletes the variable, which is how TearDown clears both.
  SetEnvironmentVariableW(L"PIVORA_IPC_READ_TIMEOUT_MS", read_ms);
  SetEnvironmentVariableW(L"PIVORA_IPC_IDLE_TIMEOUT_MS", idle_ms);
}

void BusTest::TearDown() {
  ipc::IpcManager::Instance()->UnInitialize();
  SetServerTimeouts(nullptr, nullptr);
  SetEnvironmentVariableW(L"PIVORA_IPC_LOG", nullptr);
}

bool BusTest::Respond(int32_t id, ipc::Responser::Handler handler) {
  return ipc::IpcManager::Instance()->QueryResponser()->Register(
      ipc::Responser(static_cast<ipc::QueryId>(id), std::move(handler)));
}

std::pair<Code, nlohmann::json> BusTest::Ask(int32_t id, const nlohmann::json& payload,
                                             uint64_t timeout_ms) {
  return ipc::IpcQuerier::QueryImpl(kSelf, static_cast<ipc::QueryId>(id), payload, timeout_ms,
                                    std::nullopt, std::nullopt);
}

}  // namespace msgbus_test
