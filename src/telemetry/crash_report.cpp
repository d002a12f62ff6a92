/*
 * Reports the launch and then sets up crash handling, in that order, so the launch event does not
 * depend on whether an agent can be made. A process started with --from 14 reports an empty cmd
 * instead of its command line. A non-zero setup result becomes a second event, and boot continues
 * either way.
 */
#include "telemetry/crash_report.h"

#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <string_view>

#include "common/win/handles.h"
#include "corelib/gstring.h"
#include "report/reporter.h"
#include "telemetry/crash_agent.h"

namespace {

constexpr int kFromCrashFollowUp = 14;

// Reads like std::stoi; anything that is no number in range is not 14.
bool ReadsAsFrom14(const wchar_t* text) {
  try {
    return std::stoi(std::wstring(text)) == kFromCrashFollowUp;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool IsLaunchedWithFrom14In(const wchar_t* command_line) {
  int argc = 0;
  const win::UniqueLocal<LPWSTR*> argv(CommandLineToArgvW(command_line, &argc));
  if (!argv) return false;
  // Skips the program name and stops one short of the end, so i + 1 stays in range; a final --from
  // without a value is not looked at.
  for (int i = 1; i + 1 < argc; ++i) {
    // The first --from decides: "--from 3 --from 14" gives false.
    if (std::wstring_view(argv.Get()[i]) == L"--from") return ReadsAsFrom14(argv.Get()[i + 1]);
  }
  return false;
}

bool IsLaunchedWithFrom14() { return IsLaunchedWithFrom14In(GetCommandLineW()); }

void InitCrashReport(const CrashReportInfo& info) {
  oskvar_report::Reporter& reporter = oskvar_report::Reporter::Instance();
  const std::string app_name = base::gstring::ToUtf8(info.app_name_);
  // A launch for the crash follow-up carries no command line in the event.
  const std::string cmd =
      IsLaunchedWithFrom14() ? std::string() : base::gstring::ToUtf8(GetCommandLineW());
  reporter.Report("bugreport_app_launch",
                  {{"app_name", app_name}, {"cmd", cmd}, {"build_version", info.build_version_}});
  const int32_t result = InitCrashAgent(info);
  if (result != 0) {
    reporter.Report("yarrik_init_error",
                    {{"app_name", app_name}, {"error_code", std::to_string(result)}});
  }
}
