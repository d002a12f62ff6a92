/*
 * Starts the probe as a child with its standard error captured too, and builds marker texts from
 * process id, performance counter and an atomic count, so that two calls within one counter tick
 * still differ.
 */
#include "probe.h"

#include <windows.h>

#include <atomic>

#include <fmt/format.h>

namespace corelib_test {

test_support::ChildResult RunProbe(const std::vector<std::wstring>& args, uint32_t timeout_ms,
                                   const std::wstring& exe) {
  test_support::ChildOptions options;
  options.capture_stderr = true;
  return test_support::RunChild(exe, args, options, timeout_ms);
}

std::string UniqueMarker() {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return fmt::format("m{}_{}_{}", GetCurrentProcessId(), now.QuadPart, counter++);
}

}  // namespace corelib_test
