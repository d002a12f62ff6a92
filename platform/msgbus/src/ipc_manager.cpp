/*
 * Ties the process-wide manager to one pipe server and one handler registry. Initialize reads the
 * timeouts from the environment and starts the server for a client type; UnInitialize stops it,
 * then empties the registry and the connection pool. The registry exists from construction, so
 * handlers can be registered before Initialize.
 */
#include "ipc_manager_impl.h"

#include "client.h"
#include "env.h"
#include "log.h"
#include "msgbus/transport.h"
#include "winutil/text.h"

namespace msgbus {
namespace {

constexpr uint32_t kDefaultIdleTimeoutMs = 120000;
constexpr uint32_t kDefaultFrameTimeoutMs = 5000;

}  // namespace

ManagerImpl& ManagerImpl::Get() {
  // Never destroyed: at process exit the library's threads are gone already
  // and nothing must wait for them.
  static ManagerImpl* manager = new ManagerImpl;
  return *manager;
}

bool ManagerImpl::Initialize(ipc::ClientType self) {
  // Checked before taking the mutex: UnInitialize holds it while joining the server's threads, so
  // a handler waiting for it here would deadlock both.
  if (PipeServer::OnServerThread()) {
    Log(LogLevel::kError, "Initialize refused on a thread of the library");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (server_) {
    Log(LogLevel::kError, "Initialize({}) refused: already serving client type {}",
        static_cast<int32_t>(self), self_.load());
    return false;
  }
  ServerSettings settings;
  settings.pipe_name = ipc::PipeNameOf(self);
  settings.idle_timeout = std::chrono::milliseconds(
      GetEnvMilliseconds(L"PIVORA_IPC_IDLE_TIMEOUT_MS", kDefaultIdleTimeoutMs));
  settings.frame_timeout = std::chrono::milliseconds(
      GetEnvMilliseconds(L"PIVORA_IPC_READ_TIMEOUT_MS", kDefaultFrameTimeoutMs));
  server_ = PipeServer::Start(std::move(settings), registry_);
  if (!server_) {
    Log(LogLevel::kError, "Initialize({}) failed", static_cast<int32_t>(self));
    return false;
  }
  // Set only once the server runs; after a failed start server_ is null and Initialize may be
  // called again.
  self_ = static_cast<int32_t>(self);
  return true;
}

void ManagerImpl::UnInitialize() {
  if (PipeServer::OnServerThread()) {
    // Joining would wait for the calling thread itself.
    Log(LogLevel::kError, "UnInitialize refused on a thread of the library");
    return;
  }
  std::lock_guard lock(mutex_);
  // Goes first because the destructor joins the listener and the connection threads, so none of
  // them is still looking up handlers when the registry is cleared.
  server_.reset();
  self_ = 0;
  registry_->Clear();
  ConnectionPool::Instance().Clear();
}

std::shared_ptr<ipc::IpcQueryResponser> ManagerImpl::QueryResponser() { return registry_; }

std::shared_ptr<ipc::IpcMessageReceiver> ManagerImpl::MessageReceiver() { return registry_; }

}  // namespace msgbus

namespace ipc {

IpcManager* IpcManager::Instance() { return &msgbus::ManagerImpl::Get(); }

}  // namespace ipc
