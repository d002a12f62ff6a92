#pragma once

#include <atomic>

// The main loop's first task: tells the window thread, which waits on the
// flag, that the loop runs.
void NotifyMainLoopStarted(std::atomic<bool>& main_loop_started);
