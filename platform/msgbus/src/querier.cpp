/*
 * Sends a query to a peer process and turns whatever happens into a code and a JSON payload.
 * QueryImpl builds the frame, hands it to SendRequest with one deadline and sorts the answer by
 * its kind. Codes from an error frame pass through FromWire, and most failures leave through
 * Failure, which logs them. The payload is null unless the code is kOk.
 */
#include "msgbus/querier.h"

#include <exception>

#include "client.h"
#include "ipc_manager_impl.h"
#include "log.h"
#include "msgbus/transport.h"

namespace ipc {
namespace {

using msgbus::Log;
using msgbus::LogLevel;

// An error frame's code as a transport code; codes we do not know mean the
// peer speaks something else.
IpcQuerier::Code FromWire(int32_t code) {
  // kOk is left out: an error frame that claims success is a bad reply. The range check relies on
  // the codes being contiguous up to kInternal.
  if (code > static_cast<int32_t>(IpcQuerier::Code::kOk) &&
      code <= static_cast<int32_t>(IpcQuerier::Code::kInternal)) {
    return static_cast<IpcQuerier::Code>(code);
  }
  return IpcQuerier::Code::kBadReply;
}

std::pair<IpcQuerier::Code, nlohmann::json> Failure(IpcQuerier::Code code, ClientType peer,
                                                    QueryId id) {
  Log(LogLevel::kWarning, "query {} to {} failed: {}", static_cast<int32_t>(id),
      static_cast<int32_t>(peer), IpcQuerier::CodeName(code));
  return {code, nullptr};
}

}  // namespace

std::pair<IpcQuerier::Code, nlohmann::json> IpcQuerier::QueryImpl(
    ClientType peer, QueryId id, const nlohmann::json& payload, uint64_t timeout_ms,
    std::optional<bool> wait_for_peer, std::optional<bool> fresh_connection) {
  // Nothing can be answered in no time: do not send what nobody waits for.
  if (timeout_ms == 0) return Failure(Code::kTimeout, peer, id);
  // Covers the whole exchange, so that exceptions from any step end as kInternal.
  try {
    msgbus::ExchangeOptions options;
    // Taken before the frame is built, so serializing a large payload uses up the same time
    // budget.
    options.deadline = msgbus::DeadlineAfter(timeout_ms);
    options.wait_for_peer = wait_for_peer.value_or(false);
    options.pooled = !fresh_connection.value_or(false);
    const uint64_t seq = msgbus::NextSeq();
    std::string request;
    // Its own try keeps a payload that cannot be serialized, which is the caller's error
    // (kBadRequest), apart from kInternal.
    try {
      request = msgbus::QueryFrame(seq, static_cast<int32_t>(id), msgbus::ManagerImpl::Get().Self(),
                                   payload);
    } catch (const nlohmann::json::exception& e) {
      Log(LogLevel::kError, "query {} payload cannot be sent: {}", static_cast<int32_t>(id),
          e.what());
      return {Code::kBadRequest, nullptr};
    }
    // Refused here, before any connection is asked for.
    if (msgbus::BodySize(request) > kMaxFrameBytes) return Failure(Code::kTooLarge, peer, id);
    auto exchange = msgbus::SendRequest(PipeNameOf(peer), request, seq, options);
    if (exchange.code != Code::kOk) return Failure(exchange.code, peer, id);
    if (exchange.answer.kind == msgbus::FrameKind::kReply) {
      return {Code::kOk, std::move(exchange.answer.payload)};
    }
    if (exchange.answer.kind == msgbus::FrameKind::kError) {
      return Failure(FromWire(exchange.answer.code), peer, id);
    }
    // An answer of any other kind, such as an acknowledgement, does not answer a query.
    return Failure(Code::kBadReply, peer, id);
  } catch (...) {
    // Allocation or thread-resource failures: reported, never thrown.
    return {Code::kInternal, nullptr};
  }
}

// The switch has no default; a value outside the enumerators falls through to "unknown".
const char* IpcQuerier::CodeName(Code code) {
  switch (code) {
    case Code::kOk:
      return "ok";
    case Code::kNoPeer:
      return "no_peer";
    case Code::kTimeout:
      return "timeout";
    case Code::kConnectionLost:
      return "connection_lost";
    case Code::kBadReply:
      return "bad_reply";
    case Code::kHandlerFailed:
      return "handler_failed";
    case Code::kUnknownQuery:
      return "unknown_query";
    case Code::kTooLarge:
      return "too_large";
    case Code::kBadRequest:
      return "bad_request";
    case Code::kInternal:
      return "internal";
  }
  return "unknown";
}

}  // namespace ipc
