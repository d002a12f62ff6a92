/*
 * Sets up a private product copy with a chosen agent library, puts the crash probe into it, runs
 * the probe's steps there and reads back the spool.
 */
#include "probe_product.h"

#include <filesystem>

#include "test_support/bin_dir.h"
#include "test_support/json_lines.h"

namespace crash_test {
namespace {

namespace fs = std::filesystem;

test_support::PrivateProduct::Options Options(const wchar_t* agent) {
  test_support::PrivateProduct::Options options;
  options.assistant_version = kMainVersion;
  // This compares pointers, and must come first: kNoAgent is null, so the *agent below would be
  // undefined for it.
  if (agent == kNoAgent) {
    options.copy.omit.push_back(L"shell_addon.dll");
  } else if (*agent != L'\0') {
    options.copy.replace[L"shell_addon.dll"] = agent;
  }
  return options;
}

}  // namespace

ProbeProduct::ProbeProduct(const wchar_t* agent)
    : product_(L"crash", Options(agent), test_support::BinDir()) {
  fs::copy_file(test_support::BinPath(L"crash_report_probe.exe"),
                product_.Path(L"crash_report_probe.exe"));
}

test_support::ChildResult ProbeProduct::Run(std::vector<std::wstring> steps) const {
  // steps is taken by value, so the placeholders are filled in on a copy and the caller's list
  // stays as it was.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == L"{spool}") steps[i] = fs::path(product_.SpoolPath()).parent_path().wstring();
    if (i > 0 && steps[i - 1] == L"place") steps[i] = test_support::BinPath(steps[i]);
  }
  return test_support::RunChild(product_.Path(L"crash_report_probe.exe"), steps);
}

std::vector<nlohmann::json> ProbeProduct::Spool() const {
  return test_support::ReadJsonLines(product_.SpoolPath());
}

}  // namespace crash_test
