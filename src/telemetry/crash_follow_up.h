#pragma once

#include <string_view>

// The crash follow-up: the product's assistant, started with
// --report-process-crash-event and the crashed component's name.
//
// The crash callback runs while the process goes down, on whatever thread the
// agent uses, maybe with locks held by threads that will never let go. So the
// assistant's path and command line for the program's own name are worked
// out once, before the callback is handed to the agent, into storage that is
// never freed; at crash time the follow-up only tests the file and starts
// it: no allocation and no lock of the program's own.

// Works out the assistant's path (install root, main component's version,
// "PivoraAssistant.exe") and command line for `name`. The first call counts;
// on the boot thread, before the crash callback is set.
void PrepareCrashFollowUp(std::wstring_view name);

// Starts the assistant for the crashed component `name`, without waiting,
// when something exists at its path (a test that cannot decide counts as
// absent). For the prepared name it uses the prepared texts; for any other
// name it works them out on the spot, which a crash callback must not need.
void ReportProcessCrashEvent(std::wstring_view name);
