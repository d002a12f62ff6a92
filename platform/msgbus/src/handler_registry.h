#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "msgbus/receiver.h"
#include "msgbus/responser.h"

namespace msgbus {

// The process's query and message handlers, looked up by the server's
// connection threads while registrations may still come in.
class HandlerRegistry final : public ipc::IpcQueryResponser, public ipc::IpcMessageReceiver {
 public:
  using QueryHandler = ipc::Responser::Handler;
  using MessageHandler = ipc::Receiver::Handler;

  bool Register(const ipc::Responser& responser) override;
  bool Register(const ipc::Receiver& receiver) override;

  // Null when the id has no handler. The handler stays valid while held,
  // even if the registrations are cleared meanwhile.
  std::shared_ptr<const QueryHandler> FindQuery(int32_t id) const;
  std::shared_ptr<const MessageHandler> FindMessage(int32_t id) const;

  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<const QueryHandler>> queries_;     // guarded by mutex_
  std::map<int32_t, std::shared_ptr<const MessageHandler>> messages_;  // guarded by mutex_
};

}  // namespace msgbus
