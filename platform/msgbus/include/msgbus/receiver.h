#pragma once

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "msgbus/ids.h"

namespace ipc {

// One handler of one-way messages (IpcSender::Send), called on one of the
// library's threads with the message's payload. Exceptions are caught and
// logged.
class Receiver {
 public:
  using Handler = std::function<void(const nlohmann::json&)>;

  Receiver(MsgId id, Handler handler) : id_(id), handler_(std::move(handler)) {}

  MsgId GetId() const { return id_; }
  const Handler& GetHandler() const { return handler_; }

 private:
  MsgId id_;
  Handler handler_;
};

// The process-wide set of message handlers, from IpcManager::MessageReceiver().
class IpcMessageReceiver {
 public:
  virtual ~IpcMessageReceiver() = default;

  // Same rules as IpcQueryResponser::Register.
  virtual bool Register(const Receiver& receiver) = 0;
};

}  // namespace ipc
