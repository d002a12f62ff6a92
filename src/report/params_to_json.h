#pragma once

#include <optional>
#include <string>

#include "report/report_params.h"

namespace oskvar_report {

// Compact JSON object with one string member per entry, in map order; empty
// when a value cannot be serialised (text that is not UTF-8).
std::optional<std::string> ParamsToJson(const ReportParams& params);

}  // namespace oskvar_report
