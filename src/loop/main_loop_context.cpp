/*
 * Defines the process-wide main loop, a task queue named "MainLoop".
 */
#include "loop/main_loop_context.h"

namespace ovm::loop {

MainLoopContext::MainLoopContext() : ::loop::TaskQueue("MainLoop") {}

MainLoopContext g_main_loop;

}  // namespace ovm::loop
