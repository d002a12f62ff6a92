#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "test_support/child_process.h"

namespace report_test {

struct ChildRun {
  test_support::ChildResult result;
  std::map<std::string, std::string> values;  // the child's "key=value" lines
};

// Runs report_child with the mode and the spool directory.
ChildRun RunReportChild(const std::string& mode, const std::string& spool_dir,
                        const std::vector<std::pair<std::wstring, std::wstring>>& environment);

// Every line of the SDK's spool file in `spool_dir`, parsed.
std::vector<nlohmann::json> SpoolLines(const std::string& spool_dir);

}  // namespace report_test
