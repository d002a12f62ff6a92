#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lumet {

// Compact JSON written straight into `out`: the spool lines are built on the
// reporting thread, so this avoids a document tree per report. Text that is
// not UTF-8 is written with U+FFFD for each ill-formed part.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonObject(std::string& out, const std::map<std::string, std::string>& members);

}  // namespace lumet
