/*
 * Turns a command line text into LaunchOptions by registering the known options with a parser and
 * reading the typed values back. Every failure is logged and returns the options as filled in so
 * far, so a caller cannot tell a fallback from a real value by the result alone.
 */
#include "app/launch_options.h"

#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string_view>

#include "common/cmdline/parser.h"
#include "common/win/handles.h"
#include "corelib/multi_inst.h"
#include "log/log_adapter.h"

namespace {

constexpr uint16_t kDefaultGlBridgePort = 6000;
constexpr std::wstring_view kGlBridgePortOption = L"glbridge_port";

}  // namespace

LaunchOptions ParseLaunchOptions() { return ParseLaunchOptionsFrom(GetCommandLineW()); }

LaunchOptions ParseLaunchOptionsFrom(const wchar_t* command_line) {
  const LogAdapter& log = LogAdapter::Instance();
  LaunchOptions options;
  try {
    // Comes before any parsing, so the early returns below still carry the directory; it stays
    // empty only if this call itself fails.
    options.working_directory_ =
        MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false);

    cmdline::parser parser;
    parser.add<unsigned short>(std::wstring(kGlBridgePortOption), 0, true, 0, L"");
    parser.add<unsigned long>(L"oskvar_pid", 0, true, 0, L"");
    // Accepted but not kept: crash reporting reads it from the raw command line.
    parser.add<int>(L"from", 0, false, 0, L"");

    int argc = 0;
    win::UniqueLocal<LPWSTR*> argv(CommandLineToArgvW(command_line, &argc));
    if (!argv) {
      log.Log(LogLevel::kError, "Failed to get command line argv!");
      return options;
    }
    if (!parser.parse(argc, argv.Get())) {
      log.Log(LogLevel::kError, L"Failed to parse command line! {}", parser.error_text());
      return options;
    }
    // The remaining reads go through the parser, so the argument block is freed here.
    argv.Reset();

    if (const auto port = parser.get<unsigned short>(std::wstring(kGlBridgePortOption))) {
      options.glbridge_port_ = *port;
    } else {
      log.Log(LogLevel::kError, L"Failed to get {}, fallback to {}", kGlBridgePortOption,
              kDefaultGlBridgePort);
      options.glbridge_port_ = kDefaultGlBridgePort;
    }
    // A missing process id becomes 0, the same as the default.
    options.oskvar_pid_ = parser.get<unsigned long>(L"oskvar_pid").value_or(0);
    log.Log(LogLevel::kInfo, L"oskvar_pid_ {}", options.oskvar_pid_);
  } catch (const std::exception& e) {
    log.Log(LogLevel::kError,
            "Failed to parse command lines: {}.\nFalling back to default values...", e.what());
    // The port may already be stored when a later call, such as the read of oskvar_pid, throws; it
    // is put back to 6000.
    options.glbridge_port_ = kDefaultGlBridgePort;
  }
  return options;
}
