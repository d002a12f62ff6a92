/*
 * Exchanges two things with the launcher over the bus: a start-up query that blocks the caller
 * until it is answered or times out, and a one-way crash notice. It also defines the launcher's
 * process handle.
 */
#include "app/launcher_link.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "log/log_adapter.h"
#include "msgbus/querier.h"
#include "msgbus/sender.h"
#include "telemetry/crash_follow_up.h"

namespace {

constexpr uint64_t kSyncTimeoutMs = 5000;
// This program's component name, for which the crash agent's set-up has
// prepared the follow-up.
constexpr wchar_t kCrashedComponent[] = L"PivoraVm";

}  // namespace

win::UniqueHandle g_launcher_process;

bool SyncOskvarVmIpc() {
  const LogAdapter& log = LogAdapter::Instance();
  std::future<std::optional<unified::Code>> future = ipc::IpcQuerier::Query<unified::Code>(
      kClientTypeLauncher, kSyncOskvarVmIpc, nlohmann::json(0), kSyncTimeoutMs, true, false);
  const std::optional<unified::Code> code = future.get();
  // No answer and an answer other than kOk both return false; only the log tells them apart.
  if (!code.has_value()) {
    log.Log(LogLevel::kError, "SyncOskvarVmIpc !has_value()");
    return false;
  }
  log.Log(LogLevel::kInfo, "SyncOskvarVmIpc ret{}", static_cast<int32_t>(*code));
  return *code == unified::Code::kOk;
}

void OnProcessCrash() {
  // Started before the notice, so the follow-up does not depend on how the send ends.
  ReportProcessCrashEvent(kCrashedComponent);
  auto packet = std::make_shared<ipc::IpcPacket>(kClientTypeLauncher, kProcessCrashNotice,
                                                 nlohmann::json(), false);
  ipc::IpcSender sender;
  sender.Send(packet, true);
}
