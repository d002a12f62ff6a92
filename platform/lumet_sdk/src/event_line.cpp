/*
 * Builds the text of a spool line in two halves that the caller joins. The body comes first
 * because getters may be slow; the head, with sequence number and timestamp, can then be made at
 * the moment the line is queued. Neither half is valid JSON alone: the head opens the object and
 * the body closes it.
 */
#include "event_line.h"

#include "json_text.h"
#include "lumet_sdk/lumet_diagnostics.h"
#include "winutil/text.h"

namespace lumet {
namespace {

// Room for a typical line (a few dozen parameters) without regrowing.
constexpr size_t kTypicalLineBytes = 4096;

// An empty std::function also ends up as the marker, because calling it throws
// std::bad_function_call.
std::string GetterValue(const std::function<std::string()>& getter,
                        std::atomic<uint64_t>& getter_errors) {
  try {
    std::string value = getter();
    if (winutil::IsValidUtf8(value)) return value;
  } catch (...) {
    // Any failure of the caller's getter becomes the marker below.
  }
  // Relaxed order is enough, as the count guards no other data.
  getter_errors.fetch_add(1, std::memory_order_relaxed);
  return kGetterErrorMarker;
}

}  // namespace

std::string EventLineBody(const std::string& event,
                          const std::map<std::string, std::string>& params,
                          Lumet::RequestPriority priority, const std::string& extra,
                          const std::string& common_json, const CommonParamGetters& getters,
                          const std::string& identity_json, std::atomic<uint64_t>& getter_errors) {
  std::string body;
  body.reserve(kTypicalLineBytes);
  body += "\"event\":";
  AppendJsonString(body, event);
  body += ",\"priority\":";
  body += std::to_string(static_cast<int32_t>(priority));
  body += ",\"extra\":";
  AppendJsonString(body, extra);
  body += ",\"params\":";
  AppendJsonObject(body, params);
  body += ",\"common\":";
  body += common_json;
  body += ",\"getters\":{";
  bool first = true;
  for (const auto& [key, getter] : getters) {
    if (!first) body += ',';
    first = false;
    AppendJsonString(body, key);
    body += ':';
    AppendJsonString(body, GetterValue(getter, getter_errors));
  }
  // identity_json is a bare run of members without braces, so the comma before it and the closing
  // brace after it are added here.
  body += "},";
  body += identity_json;
  body += "}\n";
  return body;
}

std::string EventLineHead(uint64_t seq, const std::string& timestamp) {
  return "{\"seq\":" + std::to_string(seq) + ",\"ts\":\"" + timestamp + "\",";
}

}  // namespace lumet
