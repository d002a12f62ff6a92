#pragma once

#include <cstdint>

namespace param {

// Whether the screen is shared or controlled from elsewhere: a remote
// session, remote control, or a running remote-control program. Evaluated
// at most once per 10 s, whatever the number of callers; safe from any
// thread.
bool IsRemoteDesktop();

// Whether an executable's file name is one of the known remote-control
// programs (the whole name, case ignored).
bool IsRemoteControlProgram(const wchar_t* exe_name);

// The steady clock that IsRemoteDesktop reads, in nanoseconds. Tests move
// time with a clock of their own; null puts the real one back.
using SteadyClockNs = int64_t (*)();
void SetRemoteDesktopClock(SteadyClockNs clock);

}  // namespace param
