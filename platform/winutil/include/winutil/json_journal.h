#pragma once

#include <nlohmann/json.hpp>

namespace winutil {

// Appends `line`, with the writer's process id as "pid", as one JSON line to
// the file that the environment variable `variable` names (read at every
// call); nothing when the variable is unset. One write per line: a stand-in's
// journal of its calls, for tests to read.
void AppendJsonLine(const wchar_t* variable, nlohmann::json line);

}  // namespace winutil
