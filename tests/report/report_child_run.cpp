/*
 * Runs the report_child program and turns what it leaves behind into data for tests: the key=value
 * lines of its output and the JSON lines of its spool file.
 */
#include "report_child_run.h"

#include "test_support/json_lines.h"
#include "test_support/text.h"

namespace report_test {

ChildRun RunReportChild(const std::string& mode, const std::string& spool_dir,
                        const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
  using test_support::Wide;
  ChildRun run;
  test_support::ChildOptions options;
  options.environment = environment;
  options.capture_stderr = true;
  run.result = test_support::RunChild(L"report_child.exe", {Wide(mode), Wide(spool_dir)}, options);
  for (const std::string& line : test_support::SplitLines(run.result.output)) {
    // Splits at the first '=', so a value may contain more of them; a line without one is skipped,
    // and a repeated key keeps its last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

std::vector<nlohmann::json> SpoolLines(const std::string& spool_dir) {
  return test_support::ReadJsonLines(test_support::Wide(spool_dir + "\\lumet_spool.jsonl"));
}

}  // namespace report_test
