/*
 * Serves one client connection: reads a frame, runs the matching handler and writes the answer
 * before reading the next frame. ServeConnection owns the loop and decides when the connection
 * ends, while AnswerQuery and DeliverMessage turn a decoded frame into the text of an answer.
 * Handler failures become error frames and leave the connection open; a failed read or an
 * undelivered answer ends it.
 */
#include "connection.h"

#include <exception>
#include <string>

#include "frame.h"
#include "log.h"
#include "msgbus/querier.h"
#include "msgbus/transport.h"

namespace msgbus {
namespace {

using Code = ipc::IpcQuerier::Code;

int32_t ToWire(Code code) { return static_cast<int32_t>(code); }

// The text of the exception being handled.
std::string CurrentExceptionText() {
  try {
    // Rethrows the current exception to find its type, so this may be called only from inside a
    // catch block; elsewhere the throw would terminate the process.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

std::string AnswerQuery(const HandlerRegistry& registry, const Frame& query) {
  const auto handler = registry.FindQuery(query.id);
  if (!handler) {
    Log(LogLevel::kWarning, "query {} from {} has no handler", query.id, query.from);
    return ErrorFrame(query.seq, ToWire(Code::kUnknownQuery),
                      "no handler for query " + std::to_string(query.id));
  }
  std::string reply;
  // ReplyFrame is inside the try as well, so a returned value that cannot be turned into a frame
  // is reported as kHandlerFailed.
  try {
    reply = ReplyFrame(query.seq, (*handler)(query.payload));
  } catch (...) {
    const std::string why = CurrentExceptionText();
    Log(LogLevel::kError, "handler of query {} failed: {}", query.id, why);
    return ErrorFrame(query.seq, ToWire(Code::kHandlerFailed), why);
  }
  // Replacing an oversized reply with a small error lets the client learn the cause and keep the
  // connection.
  if (BodySize(reply) > ipc::kMaxFrameBytes) {
    Log(LogLevel::kError, "reply to query {} is too large ({} bytes)", query.id, BodySize(reply));
    return ErrorFrame(query.seq, ToWire(Code::kTooLarge), "reply over the frame limit");
  }
  return reply;
}

// The handler runs to its end before the ack is built, so an ack tells the sender that the handler
// returned without throwing.
std::string DeliverMessage(const HandlerRegistry& registry, const Frame& message) {
  const auto handler = registry.FindMessage(message.id);
  if (!handler) {
    Log(LogLevel::kWarning, "message {} from {} has no handler", message.id, message.from);
    return ErrorFrame(message.seq, ToWire(Code::kUnknownQuery),
                      "no handler for message " + std::to_string(message.id));
  }
  try {
    (*handler)(message.payload);
  } catch (...) {
    const std::string why = CurrentExceptionText();
    Log(LogLevel::kError, "handler of message {} failed: {}", message.id, why);
    return ErrorFrame(message.seq, ToWire(Code::kHandlerFailed), why);
  }
  return AckFrame(message.seq);
}

// Why a connection ended, when it is worth a log line.
void LogEnd(ReadStatus status) {
  switch (status) {
    case ReadStatus::kTruncated:
      Log(LogLevel::kWarning, "peer disconnected inside a frame");
      break;
    case ReadStatus::kStalled:
      Log(LogLevel::kWarning, "peer stalled inside a frame; connection closed");
      break;
    case ReadStatus::kTooLarge:
      Log(LogLevel::kWarning, "frame over {} bytes refused; connection closed",
          ipc::kMaxFrameBytes);
      break;
    case ReadStatus::kFailed:
      // This reads the thread's last error, so no other call that could change it may come between
      // the failed read and this line.
      Log(LogLevel::kError, "read failed (error {}); connection closed", GetLastError());
      break;
    default:
      break;
  }
}

}  // namespace

// Blocks until the connection ends. The stream is borrowed, and the caller remains responsible for
// it.
void ServeConnection(PipeStream& stream, const HandlerRegistry& registry,
                     const ConnectionLimits& limits, HANDLE stop) {
  std::string body;
  // Answers go out even while stopping: a handler that has run is owed its
  // reply. The frame time-out bounds a peer that does not read.
  const auto send = [&](const std::string& frame) {
    const IoStatus s = stream.WriteAll(frame, Clock::now() + limits.frame_timeout, nullptr);
    if (s != IoStatus::kOk && s != IoStatus::kClosed) {
      Log(LogLevel::kWarning, "answer not delivered; connection closed");
    }
    return s == IoStatus::kOk;
  };
  for (;;) {
    const ReadStatus status =
        stream.ReadFrame(body, Clock::now() + limits.idle_timeout, limits.frame_timeout, stop);
    if (status != ReadStatus::kOk) {
      LogEnd(status);
      // The sequence number is inside the refused body, so the error carries 0. The loop cannot go
      // on, because the start of the next frame is not known.
      if (status == ReadStatus::kTooLarge) {
        send(ErrorFrame(0, ToWire(Code::kTooLarge), "frame over the size limit"));
      }
      return;
    }
    uint64_t seq = 0;
    std::string why;
    const auto frame = DecodeFrame(body, &seq, &why);
    std::string answer;
    if (!frame) {
      Log(LogLevel::kWarning, "unreadable frame of {} bytes: {}", body.size(), why);
      answer = ErrorFrame(seq, ToWire(Code::kBadRequest), why);
    } else if (frame->kind == FrameKind::kQuery) {
      answer = AnswerQuery(registry, *frame);
    } else if (frame->kind == FrameKind::kMessage) {
      answer = DeliverMessage(registry, *frame);
      // Without a requested ack even an error is dropped: the client is not reading, and a stray
      // frame would be taken for the answer to its next request.
      if (!frame->ack) continue;
    } else {
      Log(LogLevel::kWarning, "unexpected frame kind from a client");
      answer = ErrorFrame(seq, ToWire(Code::kBadRequest), "not a query or message");
    }
    if (!send(answer)) return;
  }
}

}  // namespace msgbus
