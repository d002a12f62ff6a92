/*
 * Gives message bus tests surroundings of their own and short ways to answer and send queries.
 * SetUp sets the namespace and log file through environment variables, which has to happen before
 * the test uses the bus. Respond registers a handler, Ask sends a query to kSelf, and TearDown
 * shuts the manager down before it clears the timeouts and the log.
 */
#include "bus_test.h"

#include <windows.h>

#include <cstring>

#include "child_process.h"

namespace msgbus_test {

// The process id keeps test programs that run side by side apart: process 4321 uses "test4321".
void UseOwnNamespace() {
  const std::wstring ns = L"test" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", ns.c_str());
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string ReadFileText(const std::wstring& path) {
  // Sharing read, write and delete lets the file be opened while a writer still has it open. A
  // file that can't be opened reads as an empty string, just like an empty one.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

void BusTest::SetUp() {
  UseOwnNamespace();
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Process 4321 running test Foo logs to msgbus-4321-Foo.log. The name is widened byte by byte,
  // which suits plain ASCII test names.
  log_path_ = std::wstring(dir) + L"msgbus-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::wstring(info->name(), info->name() + std::strlen(info->name())) + L".log";
  DeleteFileW(log_path_.c_str());
  SetEnvironmentVariableW(L"PIVORA_IPC_LOG", log_path_.c_str());
}

// A null pointer removes the variable, which is how TearDown undoes a test's choice.
void BusTest::SetServerTimeouts(const wchar_t* read_ms, const wchar_t* idle_ms) {
  SetEnvironmentVariableW(L"PIVORA_IPC_READ_TIMEOUT_MS", read_ms);
  SetEnvironmentVariableW(L"PIVORA_IPC_IDLE_TIMEOUT_MS", idle_ms);
}

void BusTest::TearDown() {
  ipc::IpcManager::Instance()->UnInitialize();
  SetServerTimeouts(nullptr, nullptr);
  SetEnvironmentVariableW(L"PIVORA_IPC_LOG", nullptr);
  DeleteFileW(log_path_.c_str());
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
