#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corelib_test {

struct ProbeResult {
  bool started = false;
  bool finished = false;  // within the time limit
  uint32_t exit_code = 0;
  std::string output;  // standard output
};

// Runs corelib_probe.exe from the test's directory with the arguments and
// collects its standard output; a probe still running after timeout_ms is
// terminated and reported as not finished.
ProbeResult RunProbe(const std::vector<std::wstring>& args, uint32_t timeout_ms = 30000);

// Every line of a text file (CRLF or LF), read while others may append.
std::vector<std::string> ReadLines(const std::wstring& path);

// A text unique to this process and call, for finding one's own lines.
std::string UniqueMarker();

}  // namespace corelib_test
