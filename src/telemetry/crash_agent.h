#pragma once

#include <cstdint>
#include <string>

#include "telemetry/crash_report_info.h"
#include "telemetry/yarrik_agent.h"

// The crash agent made by shell_addon.dll; null until CreateYarrikAgent gave
// one, then kept for the life of the process. Used only by InitCrashAgent on
// the boot thread.
extern YarrikAgent* g_crash_agent;

// The application name the agent was given (a copy of the boot record's),
// empty until then. The agent keeps pointers to its text, so it is never
// destroyed: it outlives every agent call, a crash at process exit included.
extern std::wstring& g_crash_app_name;

// Sets the crash agent up: loads shell_addon.dll (System32 and the
// directories added for DLLs, then the program's directory and System32),
// makes the agent, hands it the init record, the process's keys, the size
// limit of its dumps, this process and, last, the crash callback. 1 when the
// program's directory, the library or its export is missing (a later call
// tries again); otherwise 0, also for a null agent (nothing more is done) or
// a refused Init (only the pipe key is skipped). Once an agent exists,
// further calls return 0 at once. On the boot thread.
int32_t InitCrashAgent(const CrashReportInfo& info);
