#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support/child_process.h"

namespace corelib_test {

// Runs the probe (corelib_probe.exe or a copy under another name, which logs
// to a file of its own) with the arguments and collects its output; a probe
// still running after timeout_ms is terminated and reported as not finished.
test_support::ChildResult RunProbe(const std::vector<std::wstring>& args,
                                   uint32_t timeout_ms = 30000,
                                   const std::wstring& exe = L"corelib_probe.exe");

// A text unique to this process and call, for finding one's own lines in a
// log that other processes and earlier runs also wrote.
std::string UniqueMarker();

}  // namespace corelib_test
