#pragma once

#include <windows.h>

#include "handler_registry.h"
#include "pipe_stream.h"

namespace msgbus {

struct ConnectionLimits {
  Clock::duration idle_timeout;
  Clock::duration frame_timeout;
};

// Serves one accepted connection until the peer closes it, breaks the
// protocol beyond repair, stays idle too long, or stop is set. Unreadable
// frames, unknown ids and failing handlers get error answers; nothing
// thrown by a handler leaves this function.
void ServeConnection(PipeStream& stream, const HandlerRegistry& registry,
                     const ConnectionLimits& limits, HANDLE stop);

}  // namespace msgbus
