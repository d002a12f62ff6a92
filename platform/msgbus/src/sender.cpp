/*
 * Delivers one-way messages and reports success as a bool. Send frames the packet's payload,
 * passes it to SendRequest under a fixed time limit and, only when the caller asked for
 * confirmation, insists on an acknowledgement. Failures, exceptions included, come back as false.
 */
#include "msgbus/sender.h"

#include "client.h"
#include "ipc_manager_impl.h"
#include "log.h"
#include "msgbus/transport.h"

namespace ipc {
namespace {

using msgbus::Log;
using msgbus::LogLevel;

// Bounds every send: the crash path must not hang on a stuck peer.
constexpr uint64_t kSendTimeoutMs = 2000;

}  // namespace

bool IpcSender::Send(std::shared_ptr<IpcPacket> packet, std::optional<bool> confirm) {
  if (!packet) return false;
  try {
    const int32_t id = static_cast<int32_t>(packet->GetId());
    // Without a confirm argument no acknowledgement is requested, and true then says nothing about
    // the peer having handled the message.
    const bool ack = confirm.value_or(false);
    const uint64_t seq = msgbus::NextSeq();
    std::string frame;
    try {
      frame = msgbus::MessageFrame(seq, id, msgbus::ManagerImpl::Get().Self(), ack,
                                   packet->GetPayload());
    } catch (const nlohmann::json::exception& e) {
      Log(LogLevel::kError, "message {} payload cannot be sent: {}", id, e.what());
      return false;
    }
    // The limit applies to the body, as in the reader's check of the length prefix.
    if (msgbus::BodySize(frame) > kMaxFrameBytes) {
      Log(LogLevel::kError, "message {} is over the frame limit", id);
      return false;
    }
    msgbus::ExchangeOptions options;
    options.deadline = msgbus::DeadlineAfter(kSendTimeoutMs);
    options.wait_for_peer = packet->GetWaitForPeer();
    options.pooled = false;
    options.want_answer = ack;
    const auto exchange = msgbus::SendRequest(PipeNameOf(packet->GetPeer()), frame, seq, options);
    // With ack set, a reply or error frame counts as not delivered even though the exchange itself
    // succeeded.
    const bool delivered = exchange.code == IpcQuerier::Code::kOk &&
                           (!ack || exchange.answer.kind == msgbus::FrameKind::kAck);
    if (!delivered) {
      Log(LogLevel::kWarning, "message {} to {} not delivered", id,
          static_cast<int32_t>(packet->GetPeer()));
    }
    return delivered;
  } catch (...) {
    return false;
  }
}

}  // namespace ipc
