#include "report_child_run.h"

#include <sstream>

#include "temp_dir.h"

namespace report_test {

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

ChildRun RunReportChild(const std::string& mode, const std::string& spool_dir,
                        const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
  ChildRun run;
  runtime_test::ChildOptions options;
  options.environment = environment;
  run.result =
      runtime_test::RunChild(L"report_child.exe", {Widen(mode), Widen(spool_dir)}, options);
  std::istringstream lines(run.result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

std::vector<nlohmann::json> SpoolLines(const std::string& spool_dir) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(runtime_test::ReadFileBytes(spool_dir + "\\lumet_spool.jsonl"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

}  // namespace report_test
