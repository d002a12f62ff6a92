#pragma once

#include <atomic>

// Set once by the message window when Windows asks to end the session (shut
// down or restart), never cleared. The power-off, stop and power-button jobs
// read it and stand aside, leaving the VM to the session-end handling.
extern std::atomic<bool> g_system_shutting_down;
