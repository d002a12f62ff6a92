#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "step.h"

namespace launcher {

struct Options {
  bool help = false;

  // The host: started unless no_host.
  bool no_host = false;
  std::wstring host_path;  // empty: PivoraVm.exe next to this program
  uint32_t glbridge_port = 6000;
  std::optional<uint32_t> oskvar_pid;  // empty: this process's id
  bool pass_port = true;
  bool pass_pid = true;
  std::vector<std::wstring> host_args;  // quoted as needed
  std::vector<std::wstring> host_raw;   // appended as they stand

  // The launcher's own side of the bus.
  bool serve = true;
  nlohmann::json sync_reply = 0;
  uint32_t sync_delay_ms = 0;
  std::optional<std::wstring> bus_namespace;

  std::vector<Step> steps;
  uint32_t query_timeout_ms = 30000;
};

// Reads the command line (without the program name). On failure *error says
// why and the result is empty.
std::optional<Options> ParseOptions(const std::vector<std::wstring>& args, std::string* error);

// What --help prints.
const char* UsageText();

}  // namespace launcher
