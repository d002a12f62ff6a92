#pragma once

#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "msgbus/msgbus.h"
#include "test_support/bus_namespace.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "winutil/unique_handle.h"

namespace msgbus_test {

using Code = ipc::IpcQuerier::Code;
using Handle = winutil::UniqueHandle;

// Milliseconds since `start`.
double MsSince(std::chrono::steady_clock::time_point start);

// A process that serves kSelf with the handlers a test registers, with the
// library's log in a file of its own; everything is torn down afterwards.
class BusTest : public ::testing::Test {
 protected:
  static constexpr auto kSelf = static_cast<ipc::ClientType>(990001);

  void SetUp() override;
  void TearDown() override;

  bool Serve() { return ipc::IpcManager::Instance()->Initialize(kSelf); }
  // Server time-outs for the next Serve (the library reads them there);
  // null keeps the default. Cleared again after the test.
  void SetServerTimeouts(const wchar_t* read_ms, const wchar_t* idle_ms);
  bool Respond(int32_t id, ipc::Responser::Handler handler);
  std::pair<Code, nlohmann::json> Ask(int32_t id, const nlohmann::json& payload,
                                      uint64_t timeout_ms = 5000);
  std::string LogText() const { return test_support::ReadFileText(log_path_); }

  // Files of the test, removed after it.
  test_support::TempDir temp_{L"msgbus"};
  std::wstring log_path_ = temp_.File(L"msgbus.log");
};

}  // namespace msgbus_test
