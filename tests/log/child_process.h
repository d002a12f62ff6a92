#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace runtime_test {

struct ChildOptions {
  // Variables set (or replaced) in the child's environment.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  // No console and no standard handles at all, as when started detached.
  bool without_console = false;
  uint32_t timeout_ms = 60000;
};

struct ChildResult {
  bool started = false;
  uint32_t pid = 0;
  bool finished = false;  // within the time limit; otherwise it was terminated
  uint32_t exit_code = 0;
  std::string output;  // standard output and standard error
};

// Runs an executable from the test's own directory with the arguments.
ChildResult RunChild(const std::wstring& exe_name, const std::vector<std::wstring>& args,
                     const ChildOptions& options = {});

}  // namespace runtime_test
