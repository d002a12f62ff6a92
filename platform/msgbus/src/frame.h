#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace msgbus {

// Bytes of the little-endian length in front of every frame.
inline constexpr size_t kLengthBytes = 4;
// Deeper JSON is refused before it is parsed (the value's copies and
// serialisation recurse).
inline constexpr int kMaxJsonDepth = 512;

enum class FrameKind { kQuery, kMessage, kReply, kAck, kError };

// One decoded frame; which fields matter depends on the kind.
struct Frame {
  FrameKind kind = FrameKind::kError;
  uint64_t seq = 0;
  int32_t id = 0;     // query or message id
  int32_t from = 0;   // sender's client type, 0 when unknown
  bool ack = false;   // message: the sender waits for an ack
  int32_t code = 0;   // error: an IpcQuerier::Code
  std::string error;  // error: text
  nlohmann::json payload;
};

// Whole frames (length prefix included). The payload builders throw the JSON
// library's exception when a value cannot be serialised (invalid UTF-8).
std::string QueryFrame(uint64_t seq, int32_t id, int32_t from, const nlohmann::json& payload);
std::string MessageFrame(uint64_t seq, int32_t id, int32_t from, bool ack,
                         const nlohmann::json& payload);
std::string ReplyFrame(uint64_t seq, const nlohmann::json& payload);
std::string AckFrame(uint64_t seq);
std::string ErrorFrame(uint64_t seq, int32_t code, std::string_view error);

// Length of the JSON text after the prefix.
inline size_t BodySize(const std::string& frame) { return frame.size() - kLengthBytes; }

// Decodes a frame body. Empty when it is not JSON, too deep, or not a frame
// object; *seq then holds the sequence number when one could be read, and
// *why a short reason.
std::optional<Frame> DecodeFrame(std::string_view body, uint64_t* seq, std::string* why);

}  // namespace msgbus
