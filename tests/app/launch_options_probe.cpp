// Prints the launch record that ParseLaunchOptions reads from this process's
// own command line, as one JSON line on standard output.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/launch_options.h"
#include "corelib/gstring.h"

int main() {
  // Log lines go to standard error so that standard output is the record only.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("probe"));
  const LaunchOptions options = ParseLaunchOptions();
  const nlohmann::json record = {
      {"working_directory", base::gstring::ToUtf8(options.working_directory_)},
      {"glbridge_port", options.glbridge_port_},
      {"oskvar_pid", options.oskvar_pid_},
  };
  std::fputs((record.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
  return 0;
}
