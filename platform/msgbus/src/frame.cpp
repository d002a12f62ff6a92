/*
 * Builds and decodes the bus's frames: a 4-byte little-endian length, then a compact JSON object.
 * Builders start with Begin, which reserves the length bytes and leaves the object open, append
 * their own fields, and end with Finish, which closes the object and fills in the length.
 * DecodeFrame takes the body without the prefix, checks depth before parsing, and reads the
 * sequence number before judging the rest.
 */
#include "frame.h"

#include <limits>

namespace msgbus {
namespace {

using nlohmann::json;

// A frame is built as text around the payload's own serialisation, so that
// the payload is never copied into a frame object.
std::string Begin(std::string_view kind, uint64_t seq) {
  // Zero bytes hold the place of the length, which is unknown until Finish.
  std::string f(kLengthBytes, '\0');
  f += "{\"kind\":\"";
  f += kind;
  f += "\",\"seq\":";
  f += std::to_string(seq);
  return f;
}

// Must come last, since the length counts the body as it stands here. An ack with seq 7 has a body
// of 22 characters, so the prefix is 16 00 00 00 in hex and the frame 26 bytes.
std::string Finish(std::string f) {
  f += '}';
  const uint32_t n = static_cast<uint32_t>(f.size() - kLengthBytes);
  for (size_t i = 0; i < kLengthBytes; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return f;
}

void AppendPayload(std::string& f, const json& payload) {
  f += ",\"payload\":";
  f += payload.dump();
}

// Deepest nesting of arrays and objects, stopping early past the limit.
bool DepthWithinLimit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    // Brackets inside strings don't nest, and a backslash hides the next character, so the quote
    // in \" doesn't end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // 512 open levels pass; the 513th stops the scan.
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<FrameKind> KindOf(const std::string& text) {
  if (text == "query") return FrameKind::kQuery;
  if (text == "message") return FrameKind::kMessage;
  if (text == "reply") return FrameKind::kReply;
  if (text == "ack") return FrameKind::kAck;
  if (text == "error") return FrameKind::kError;
  return std::nullopt;
}

// Empty when the key is absent, the value isn't an integer (1.0 counts as floating point) or it
// doesn't fit 32 bits; nothing is truncated.
std::optional<int32_t> Int32Field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are compared before any signed conversion: read as int64_t,
  // 18446744073709551615 would become -1 and pass the range check below.
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  const auto v = it->get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

}  // namespace

std::string QueryFrame(uint64_t seq, int32_t id, int32_t from, const json& payload) {
  std::string f = Begin("query", seq);
  f += ",\"id\":" + std::to_string(id) + ",\"from\":" + std::to_string(from);
  AppendPayload(f, payload);
  return Finish(std::move(f));
}

std::string MessageFrame(uint64_t seq, int32_t id, int32_t from, bool ack, const json& payload) {
  std::string f = Begin("message", seq);
  f += ",\"id\":" + std::to_string(id) + ",\"from\":" + std::to_string(from);
  f += ack ? ",\"ack\":true" : ",\"ack\":false";
  AppendPayload(f, payload);
  return Finish(std::move(f));
}

std::string ReplyFrame(uint64_t seq, const json& payload) {
  std::string f = Begin("reply", seq);
  AppendPayload(f, payload);
  return Finish(std::move(f));
}

std::string AckFrame(uint64_t seq) { return Finish(Begin("ack", seq)); }

std::string ErrorFrame(uint64_t seq, int32_t code, std::string_view error) {
  std::string f = Begin("error", seq);
  f += ",\"code\":" + std::to_string(code) + ",\"error\":";
  // Replace keeps a reason built from peer bytes serialisable.
  f += json(std::string(error)).dump(-1, ' ', false, json::error_handler_t::replace);
  return Finish(std::move(f));
}

std::optional<Frame> DecodeFrame(std::string_view body, uint64_t* seq, std::string* why) {
  *seq = 0;
  if (!DepthWithinLimit(body)) {
    *why = "JSON nested too deeply";
    return std::nullopt;
  }
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  json object = json::parse(body.begin(), body.end(), nullptr, false);
  if (object.is_discarded()) {
    *why = "not JSON";
    return std::nullopt;
  }
  if (!object.is_object()) {
    *why = "not a JSON object";
    return std::nullopt;
  }
  // Read ahead of kind and id, so that a frame refused for either still leaves its number in *seq
  // for an error answer.
  const auto seq_it = object.find("seq");
  if (seq_it == object.end() || !seq_it->is_number_unsigned()) {
    *why = "no sequence number";
    return std::nullopt;
  }
  *seq = seq_it->get<uint64_t>();
  const auto kind_it = object.find("kind");
  const auto kind = kind_it != object.end() && kind_it->is_string()
                        ? KindOf(kind_it->get_ref<const std::string&>())
                        : std::nullopt;
  if (!kind) {
    *why = "unknown kind";
    return std::nullopt;
  }
  Frame frame;
  frame.kind = *kind;
  frame.seq = *seq;
  if (frame.kind == FrameKind::kQuery || frame.kind == FrameKind::kMessage) {
    const auto id = Int32Field(object, "id");
    if (!id) {
      *why = "no 32-bit id";
      return std::nullopt;
    }
    frame.id = *id;
    // A missing or unusable sender is tolerated as 0, unlike a missing id, which refuses the
    // frame.
    frame.from = Int32Field(object, "from").value_or(0);
    const auto ack_it = object.find("ack");
    frame.ack = ack_it != object.end() && ack_it->is_boolean() && ack_it->get<bool>();
  }
  if (frame.kind == FrameKind::kError) {
    frame.code = Int32Field(object, "code").value_or(0);
    const auto error_it = object.find("error");
    if (error_it != object.end() && error_it->is_string())
      frame.error = error_it->get<std::string>();
  }
  const auto payload_it = object.find("payload");
  // Moved out of the parsed object, which isn't used again; an absent payload stays JSON null.
  if (payload_it != object.end()) frame.payload = std::move(*payload_it);
  return frame;
}

}  // namespace msgbus
