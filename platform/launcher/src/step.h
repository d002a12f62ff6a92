#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace launcher {

// One thing for the launcher to do, from a script line or --step.
struct Step {
  enum class Kind { kQuery, kSleep, kWaitSync, kWaitNotice, kWaitExit, kKill };

  Kind kind = Kind::kQuery;
  std::string text;  // the line as written, for messages

  // kQuery
  int32_t query_id = 0;
  nlohmann::json payload;  // null unless given
  std::optional<nlohmann::json> expect;
  std::optional<int32_t> expect_transport;  // an IpcQuerier::Code
  std::optional<uint32_t> timeout_ms;       // default from the options

  // kSleep, kWaitSync, kWaitNotice, kWaitExit: milliseconds
  uint32_t ms = 0;

  // kWaitExit
  std::optional<int64_t> expect_exit;
  bool kill_on_timeout = false;
};

// Parses one line. Empty lines and lines starting with '#' give no step and
// no error. base_dir resolves relative payload files. On failure *error says
// why and the result is empty.
std::optional<Step> ParseStep(const std::string& line, const std::wstring& base_dir,
                              std::string* error);

// The name of a query id for output ("config", ...), empty for other ids.
std::string QueryName(int32_t id);

}  // namespace launcher
