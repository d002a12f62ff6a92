/*
 * Starts the Reporter once with a temporary data directory and reads the events it sends back from
 * the SDK's spool file, filtered by name.
 */
#include "report_spool.h"

#include <thread>

#include "lumet_sdk/lumet_diagnostics.h"
#include "report/reporter.h"
#include "test_support/json_lines.h"
#include "test_support/text.h"

namespace vm_test {

ReportSpool::ReportSpool() {
  LumetConfig config;
  config.app_key = "K3V7ALZFMT363648";
  config.data_dir = test_support::Utf8(dir_.Path());
  config.flush_interval_ms = 0;
  // Initialised on another thread: reports from the tests' threads are then
  // sent at once instead of going through the Reporter's worker.
  std::thread([&config] { oskvar_report::Reporter::Instance().Init(config, {}, {}); }).join();
}

ReportSpool::~ReportSpool() { LumetClient::UninitSDK(); }

// Built on first use and destroyed at program exit, which shuts the SDK down.
ReportSpool& ReportSpool::Instance() {
  static ReportSpool spool;
  return spool;
}

std::vector<nlohmann::json> ReportSpool::Lines() const {
  // Writes out pending events first, so the file is complete when read.
  lumet::FlushSpool();
  return test_support::ReadJsonLines(test_support::Wide(lumet::SpoolPath()));
}

// Deletes nothing: after seven lines, skipped_ becomes 7 and Events starts at index 7.
void ReportSpool::Clear() { skipped_ = Lines().size(); }

std::vector<std::map<std::string, std::string>> ReportSpool::Events(
    const std::string& event) const {
  std::vector<std::map<std::string, std::string>> events;
  const std::vector<nlohmann::json> lines = Lines();
  for (size_t i = skipped_; i < lines.size(); ++i) {
    if (lines[i].value("event", "") == event) {
      events.push_back(lines[i]["params"].get<std::map<std::string, std::string>>());
    }
  }
  return events;
}

}  // namespace vm_test
