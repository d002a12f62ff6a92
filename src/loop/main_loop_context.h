#pragma once

#include "loop/task_queue.h"

namespace ovm::loop {

// The process's main loop: run by WinMain on the main thread; the window
// thread and the IPC responders hand it their work.
class MainLoopContext : public ::loop::TaskQueue {
 public:
  MainLoopContext();
};

extern MainLoopContext g_main_loop;

}  // namespace ovm::loop
