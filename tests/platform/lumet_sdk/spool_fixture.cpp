/*
 * Implements the shared fixture: it prepares a configuration that points to a fresh directory,
 * finds and reads the spool files by index, and resets the SDK after each test.
 */
#include "spool_fixture.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace lumet_test {

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using std::chrono::milliseconds;
  const int64_t ms = std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
  // 1234007 ms splits into 1234 seconds and 7 ms, and the fraction is padded to ".007". The time
  // must not lie before 1970.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  std::ostringstream text;
  text << std::put_time(&utc, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(3) << std::setfill('0')
       << ms % 1000 << 'Z';
  return text.str();
}

// dir_ is built from root_, which the class therefore has to declare first.
SpoolTest::SpoolTest() : dir_(root_.File(L"sp\u00f6\u00f6l\\\u65e5\u672c")) {
  config_.app_key = "K3V7ALZFMT363648";
  config_.data_dir = Utf8(dir_);
}

void SpoolTest::TearDown() {
  // Ends any session a test left open, before root_ and the directory below it go away.
  LumetClient::UninitSDK();
  lumet::SetSpoolLimits(0, 0);
}

std::wstring SpoolTest::SpoolFile(uint32_t index) const {
  std::wstring path = dir_ + L"\\lumet_spool";
  // Index 0 gives lumet_spool.jsonl and index 2 gives lumet_spool.2.jsonl.
  if (index > 0) path += L"." + std::to_wstring(index);
  return path + L".jsonl";
}

std::vector<nlohmann::json> SpoolTest::ReadSpool(uint32_t index) const {
  return test_support::ReadJsonLines(SpoolFile(index));
}

}  // namespace lumet_test
