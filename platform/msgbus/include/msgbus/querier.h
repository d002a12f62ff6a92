#pragma once

#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "msgbus/export.h"
#include "msgbus/ids.h"

namespace ipc {

namespace detail {

// A whole number that fits N exactly, or nothing.
template <typename N>
std::optional<N> IntegerAs(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (!std::in_range<N>(v)) return std::nullopt;
    return static_cast<N>(v);
  }
  const auto v = value.get<int64_t>();
  if (!std::in_range<N>(v)) return std::nullopt;
  return static_cast<N>(v);
}

// A floating value truncated towards zero, when the result fits N.
template <typename N>
std::optional<N> TruncatedAs(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // 2^(digits) is exact in a double; the largest N is one below it.
  const double upper = std::ldexp(1.0, std::numeric_limits<N>::digits);
  const double lower = std::is_signed_v<N> ? -upper : 0.0;
  if (t < lower || t >= upper) return std::nullopt;
  return static_cast<N>(t);
}

// A JSON number read as T (an enumeration or an arithmetic type). Integers
// must fit; floats are truncated for integral targets. Anything else: empty.
template <typename T>
std::optional<T> NumberAs(const nlohmann::json& value) {
  static_assert(std::is_enum_v<T> || std::is_arithmetic_v<T>);
  using N = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                        std::type_identity<T>>::type;
  if (!value.is_number()) return std::nullopt;
  std::optional<N> n;
  if constexpr (std::is_floating_point_v<N>) {
    n = value.get<N>();
  } else if (value.is_number_float()) {
    n = TruncatedAs<N>(value.get<double>());
  } else {
    n = IntegerAs<N>(value);
  }
  if (!n) return std::nullopt;
  return static_cast<T>(*n);
}

}  // namespace detail

// Request-reply queries to another process's pipe.
class MSGBUS_API IpcQuerier {
 public:
  // Transport result of QueryImpl. Only kOk carries the peer's answer.
  enum class Code : int32_t {
    kOk = 0,
    kNoPeer = 1,          // nobody serves the peer's pipe (or it refused us)
    kTimeout = 2,         // no complete reply within the time-out
    kConnectionLost = 3,  // the pipe broke while sending or waiting
    kBadReply = 4,        // the reply frame was oversized, not JSON or not ours
    kHandlerFailed = 5,   // the peer's handler threw or gave an unsendable value
    kUnknownQuery = 6,    // the peer has no handler for the id
    kTooLarge = 7,        // request or reply over the frame limit (1 MiB)
    kBadRequest = 8,      // the peer could not read our request
    kInternal = 9,        // a local resource (event, thread) could not be had
  };

  // Sends one query to the process serving client type `peer` (in this
  // process's namespace, see transport.h) and waits for its answer.
  //   timeout_ms       limit in milliseconds for the whole exchange
  //                    (connect, send, answer); 0 gives kTimeout at once
  //                    without sending anything.
  //   wait_for_peer    engaged true: when the peer's pipe does not exist yet,
  //                    keep trying until the time-out instead of answering
  //                    kNoPeer at once.
  //   fresh_connection engaged true: use a new connection and close it
  //                    afterwards instead of the per-peer pooled ones.
  // Never throws: every failure is a code with a null JSON value.
  static std::pair<Code, nlohmann::json> QueryImpl(ClientType peer, QueryId id,
                                                   const nlohmann::json& payload,
                                                   uint64_t timeout_ms,
                                                   std::optional<bool> wait_for_peer,
                                                   std::optional<bool> fresh_connection);

  // A short stable name of a code ("ok", "timeout", ...), for logs.
  static const char* CodeName(Code code);

  // The query body of Query: the answer read as a number of type T (floats
  // truncated for integral T), or empty for a transport error, a non-number
  // or a number that does not fit T. Never throws.
  template <typename T>
  static std::optional<T> RunQuery(ClientType peer, QueryId id, nlohmann::json payload,
                                   uint64_t timeout_ms, std::optional<bool> wait_for_peer,
                                   std::optional<bool> fresh_connection) {
    try {
      auto [code, reply] =
          QueryImpl(peer, id, payload, timeout_ms, wait_for_peer, fresh_connection);
      if (code != Code::kOk) return std::nullopt;
      return detail::NumberAs<T>(reply);
    } catch (...) {
      return std::nullopt;
    }
  }

  // RunQuery on an asynchronous task (std::async) with copies of the arguments.
  template <typename T>
  static std::future<std::optional<T>> Query(ClientType peer, QueryId id,
                                             const nlohmann::json& payload, uint64_t timeout_ms,
                                             std::optional<bool> wait_for_peer,
                                             std::optional<bool> fresh_connection) {
    return std::async(std::launch::async, &IpcQuerier::RunQuery<T>, peer, id, payload, timeout_ms,
                      wait_for_peer, fresh_connection);
  }
};

}  // namespace ipc
