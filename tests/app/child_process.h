#pragma once

#include <windows.h>

#include <string>

struct ChildResult {
  bool started = false;
  DWORD exit_code = 0;
  std::string output;  // standard output
};

// Runs a command line with standard output captured and waits for it.
ChildResult RunChild(const std::wstring& command_line);

// Full path of a file next to the test executable.
std::wstring BinPath(const std::wstring& name);
