/*
 * Turns report parameters into JSON text, signalling failure through an empty optional.
 */
#include "report/params_to_json.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace oskvar_report {

std::optional<std::string> ParamsToJson(const ReportParams& params) {
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : params) object[name] = value;
    // dump() throws on invalid UTF-8; assigning the strings above does not check them.
    return object.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace oskvar_report
