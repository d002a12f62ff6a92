#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"

namespace vm_test {

// Telemetry events sent through the Reporter, read back from the SDK's spool.
// The Reporter is initialised on a thread of its own, so reports made on a
// test's thread are sent at once.
class ReportSpool {
 public:
  static ReportSpool& Instance();
  void Clear();
  // The parameters of every event with that name since the last Clear.
  std::vector<std::map<std::string, std::string>> Events(const std::string& event) const;

 private:
  ReportSpool();
  ~ReportSpool();
  std::vector<nlohmann::json> Lines() const;

  test_support::TempDir dir_{L"vm-spool"};
  size_t skipped_ = 0;
};

}  // namespace vm_test
