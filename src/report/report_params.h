#pragma once

#include <map>
#include <string>

namespace oskvar_report {

// Event parameters: name to UTF-8 value, ordered by name.
using ReportParams = std::map<std::string, std::string>;

}  // namespace oskvar_report
