/*
 * Serves the launcher's end of the bus and lets a step wait for what arrives there. Serve()
 * registers two handlers, which print a line, raise a counter under mutex_ and wake the waiters.
 * WaitSync() and WaitNotice() each consume one count, so an event that came before the wait still
 * satisfies it.
 */
#include "launcher_bus.h"

#include <windows.h>

#include <chrono>

#include "json_lines.h"
#include "msgbus/msgbus.h"
#include "winutil/text.h"

namespace launcher {

using nlohmann::json;

LauncherBus::LauncherBus(json sync_reply, uint32_t sync_delay_ms)
    : sync_reply_(std::move(sync_reply)), sync_delay_ms_(sync_delay_ms) {}

LauncherBus::~LauncherBus() {
  if (serving_) ipc::IpcManager::Instance()->UnInitialize();
}

bool LauncherBus::Serve() {
  auto* manager = ipc::IpcManager::Instance();
  // Both handlers are registered before Initialize(), so neither is missing once the bus runs.
  // They capture this, so the object must outlive their use.
  const bool registered =
      manager->QueryResponser()->Register(ipc::Responser(
          ipc::QueryId::kSyncOskvarVmIpc, [this](const json& p) { return OnSync(p); })) &&
      manager->MessageReceiver()->Register(
          ipc::Receiver(ipc::MsgId::kProcessCrashNotice, [this](const json& p) { OnNotice(p); }));
  serving_ = registered && manager->Initialize(ipc::ClientType::kLauncher);
  if (!serving_) {
    JsonLines::Instance().Error("cannot serve " +
                                winutil::WideToUtf8(ipc::PipeNameOf(ipc::ClientType::kLauncher)));
    manager->UnInitialize();
  }
  return serving_;
}

json LauncherBus::OnSync(const json& payload) {
  // The delay runs without mutex_, so it holds up no wait and no notice count.
  if (sync_delay_ms_ > 0) Sleep(sync_delay_ms_);
  // Printing comes before counting, so the sync_query line is out before WaitSync() can return for
  // it.
  JsonLines::Instance().Print(
      {{"event", "sync_query"}, {"payload", payload}, {"answer", sync_reply_}});
  {
    std::lock_guard lock(mutex_);
    ++syncs_;
  }
  changed_.notify_all();
  return sync_reply_;
}

void LauncherBus::OnNotice(const json& payload) {
  JsonLines::Instance().Print({{"event", "notice"},
                               {"id", static_cast<int32_t>(ipc::MsgId::kProcessCrashNotice)},
                               {"payload", payload}});
  {
    std::lock_guard lock(mutex_);
    ++notices_;
  }
  changed_.notify_all();
}

bool LauncherBus::WaitFor(uint32_t* seen, const uint32_t& arrived, uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // With two arrivals and none seen, two waits return at once (seen becomes 1, then 2) and a third
  // blocks until arrived is 3. A time-out leaves seen unchanged.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return arrived > *seen; })) {
    return false;
  }
  ++*seen;
  return true;
}

bool LauncherBus::WaitSync(uint32_t timeout_ms) {
  return WaitFor(&syncs_seen_, syncs_, timeout_ms);
}

bool LauncherBus::WaitNotice(uint32_t timeout_ms) {
  return WaitFor(&notices_seen_, notices_, timeout_ms);
}

}  // namespace launcher
