#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "msgbus/export.h"
#include "msgbus/ids.h"

namespace ipc {

// A one-way message for another process.
class IpcPacket {
 public:
  // wait_for_peer: when the peer's pipe does not exist yet, keep trying for
  // up to the send time-out (IpcSender) instead of failing at once.
  IpcPacket(ClientType peer, MsgId id, nlohmann::json payload, bool wait_for_peer)
      : peer_(peer), id_(id), payload_(std::move(payload)), wait_for_peer_(wait_for_peer) {}

  ClientType GetPeer() const { return peer_; }
  MsgId GetId() const { return id_; }
  const nlohmann::json& GetPayload() const { return payload_; }
  bool GetWaitForPeer() const { return wait_for_peer_; }

 private:
  ClientType peer_;
  MsgId id_;
  nlohmann::json payload_;
  bool wait_for_peer_;
};

class MSGBUS_API IpcSender {
 public:
  // Sends the packet on a connection of its own, never blocking for longer
  // than the send time-out (2000 ms).
  //   confirm engaged true: wait until the peer's library has handed the
  //           message to its handler, and answer true only then.
  //   otherwise: true once the message has been written to the peer's pipe;
  //           such messages may reach their handler in any order.
  // False for a null packet, an absent peer, a payload over 1 MiB or a
  // broken pipe. Never throws.
  bool Send(std::shared_ptr<IpcPacket> packet, std::optional<bool> confirm);
};

}  // namespace ipc
