#pragma once

#include <nlohmann/json.hpp>

namespace shell_addon {

// The agent's journal: one JSON object per line, appended to the file that
// PIVORA_SHELL_ADDON_JOURNAL names (nothing without it). Calls read
// {"call":"Init",...,"result":n}, slots without a use {"call":"Unused",
// "slot":n}; a crash {"event":"crash","code":..,"dump":..,"dump_ms":..,
// "removed":[..],"pipe_values":[..],"process":{..}} and, once the callback has
// returned, {"event":"callback_returned"}. Every line carries "pid".
void Journal(nlohmann::json line);

}  // namespace shell_addon
