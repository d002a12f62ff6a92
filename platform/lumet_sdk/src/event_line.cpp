#include "event_line.h"

#include <nlohmann/json.hpp>

#include "lumet_sdk/lumet_diagnostics.h"
#include "utf8.h"

namespace lumet {
namespace {

std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string GetterValue(const std::function<std::string()>& getter,
                        std::atomic<uint64_t>& getter_errors) {
  try {
    std::string value = getter();
    if (IsValidUtf8(value)) return value;
  } catch (...) {
    // Any failure of the caller's getter becomes the marker below.
  }
  getter_errors.fetch_add(1, std::memory_order_relaxed);
  return kGetterErrorMarker;
}

}  // namespace

std::string TextMapJson(const std::map<std::string, std::string>& map) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return Dump(object);
}

std::string TextJson(const std::string& text) { return Dump(nlohmann::json(text)); }

std::string EventLineBody(const std::string& event, const std::map<std::string, std::string>& params,
                          Lumet::RequestPriority priority, const std::string& extra,
                          const std::string& common_json, const CommonParamGetters& getters,
                          const std::string& identity_json, std::atomic<uint64_t>& getter_errors) {
  std::map<std::string, std::string> values;
  for (const auto& [key, getter] : getters) values.emplace(key, GetterValue(getter, getter_errors));

  std::string body;
  body += "\"event\":";
  body += TextJson(event);
  body += ",\"priority\":";
  body += std::to_string(static_cast<int32_t>(priority));
  body += ",\"extra\":";
  body += TextJson(extra);
  body += ",\"params\":";
  body += TextMapJson(params);
  body += ",\"common\":";
  body += common_json;
  body += ",\"getters\":";
  body += TextMapJson(values);
  body += ',';
  body += identity_json;
  body += "}\n";
  return body;
}

std::string EventLineHead(uint64_t seq, const std::string& timestamp) {
  return "{\"seq\":" + std::to_string(seq) + ",\"ts\":\"" + timestamp + "\",";
}

}  // namespace lumet
