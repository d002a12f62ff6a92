/*
 * Builds option sets for a private copy of the product, writes the launcher's script into it and
 * reads its telemetry spool back as JSON.
 */
#include "host_sandbox.h"

#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"

namespace e2e {

HostSandbox::HostSandbox(const Options& options)
    : PrivateProduct(L"e2e", options, test_support::BinDir()) {}

// The result points into the given vector, so keep that vector alive and unchanged while using it;
// a temporary will not do.
const nlohmann::json* FindEvent(const std::vector<nlohmann::json>& spool,
                                const std::string& event) {
  for (const auto& line : spool) {
    if (line.value("event", "") == event) return &line;
  }
  return nullptr;
}

HostSandbox::Options Without(const std::wstring& binary) {
  HostSandbox::Options options;
  options.copy.omit.push_back(binary);
  return options;
}

HostSandbox::Options WithVariant(const std::wstring& binary, const std::wstring& variant) {
  HostSandbox::Options options;
  options.copy.replace[binary] = variant;
  return options;
}

HostSandbox::Options WithVmSettings(const nlohmann::json& settings) {
  HostSandbox::Options options;
  options.vm_settings = settings;
  return options;
}

std::wstring HostSandbox::WriteScript(const std::vector<std::string>& lines) const {
  // Steps name vm_config.json without a folder, so it is written beside the script. Both names are
  // fixed, and a second call replaces the first script.
  test_support::WriteFileText(Root() + L"\\vm_config.json", VmConfig().dump(2));
  std::string script;
  for (const auto& line : lines) script += line + "\n";
  const std::wstring path = Root() + L"\\steps.txt";
  test_support::WriteFileText(path, script);
  return path;
}

std::vector<nlohmann::json> HostSandbox::SpoolLines() const {
  return test_support::ReadJsonLines(SpoolPath());
}

}  // namespace e2e
