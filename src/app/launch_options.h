#pragma once

#include <cstdint>
#include <string>

// What the process was launched with.
struct LaunchOptions {
  // The product's component directory: the VM library and the plug-ins come
  // from here.
  std::wstring working_directory_;
  // Port of the GL relay plug-in.
  uint16_t glbridge_port_ = 6000;
  // Process id of the launcher whose exit ends the program.
  uint32_t oskvar_pid_ = 0;
};

// Reads --glbridge_port, --oskvar_pid and --from from the process's command
// line. Never throws: any problem is logged and leaves the defaults (6000 and
// 0; both, even when only one option was wrong).
LaunchOptions ParseLaunchOptions();

// The same over the given command line text.
LaunchOptions ParseLaunchOptionsFrom(const wchar_t* command_line);
