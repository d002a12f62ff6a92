#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "handler_registry.h"
#include "msgbus/ipc_manager.h"
#include "pipe_server.h"

namespace msgbus {

class ManagerImpl final : public ipc::IpcManager {
 public:
  static ManagerImpl& Get();

  bool Initialize(ipc::ClientType self) override;
  void UnInitialize() override;
  std::shared_ptr<ipc::IpcQueryResponser> QueryResponser() override;
  std::shared_ptr<ipc::IpcMessageReceiver> MessageReceiver() override;

  // The client type this process serves, 0 when none; sent as "from".
  int32_t Self() const { return self_.load(); }

 private:
  ManagerImpl() = default;

  std::mutex mutex_;                    // serialises Initialize and UnInitialize
  std::unique_ptr<PipeServer> server_;  // guarded by mutex_
  std::atomic<int32_t> self_{0};
  const std::shared_ptr<HandlerRegistry> registry_ = std::make_shared<HandlerRegistry>();
};

}  // namespace msgbus
