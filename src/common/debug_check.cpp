/*
 * Writes the report to standard error, then to the debugger, and ends the process without running
 * exit handlers or destructors; std::_Exit keeps the [[noreturn]] promise, as TerminateProcess is
 * not declared that way.
 */
#include "common/debug_check.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/xfmt.h"

namespace debug_check {

void Fail(const char* file, int line, const char* condition) {
  const std::string text = xfmt::format("{}({}): debug check failed: {}\n", file, line, condition);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  OutputDebugStringA(text.c_str());
  if (IsDebuggerPresent()) DebugBreak();
  TerminateProcess(GetCurrentProcess(), kFailedExitCode);
  std::_Exit(static_cast<int>(kFailedExitCode));
}

}  // namespace debug_check
