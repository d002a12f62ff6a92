#pragma once

#include "telemetry/crash_report_info.h"

// Announces the launch with the "bugreport_app_launch" event, then sets the
// crash agent up; when that fails, "yarrik_init_error" carries its result.
// Once, on the main thread during boot, after the reporter has been
// initialised.
void InitCrashReport(const CrashReportInfo& info);

// True when the process's command line holds the argument "--from" followed
// by an argument that reads as the integer 14 (leading blanks and a sign
// accepted, trailing characters ignored).
bool IsLaunchedWithFrom14();

// The same over the given command line.
bool IsLaunchedWithFrom14In(const wchar_t* command_line);
