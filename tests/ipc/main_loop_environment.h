#pragma once

#include <windows.h>

namespace ipc_test {

// ovm::loop::g_main_loop runs on a thread of its own from before the first
// test until after the last: a stopped loop never runs again, so one run has
// to serve the whole test program. Linking this file is enough.
DWORD MainLoopThreadId();

}  // namespace ipc_test
