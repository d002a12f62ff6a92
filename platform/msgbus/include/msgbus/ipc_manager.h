#pragma once

#include <memory>

#include "msgbus/export.h"
#include "msgbus/ids.h"
#include "msgbus/receiver.h"
#include "msgbus/responser.h"

namespace ipc {

// The process-wide side of the bus: serves this process's pipe and holds the
// handlers it dispatches to.
class MSGBUS_API IpcManager {
 public:
  // The one manager; never destroyed, so process exit never waits on it.
  static IpcManager* Instance();

  // Serves the pipe of `self` (see transport.h) on the library's own threads:
  // one listener and one thread per connection (at most 64 connections are
  // served at once; more wait in the pipe). Handlers registered before or
  // after this call are dispatched. False, with a log line, when this
  // process is already initialised, when another process already serves the
  // name, or when the pipe cannot be made.
  virtual bool Initialize(ClientType self) = 0;

  // Stops accepting, closes idle connections, lets handlers that are running
  // finish and deliver their answers, joins every thread of the library and
  // drops all registrations and pooled client connections. A handler that
  // never returns blocks this call. Harmless when not initialised.
  virtual void UnInitialize() = 0;

  virtual std::shared_ptr<IpcQueryResponser> QueryResponser() = 0;
  virtual std::shared_ptr<IpcMessageReceiver> MessageReceiver() = 0;

 protected:
  IpcManager() = default;
  virtual ~IpcManager() = default;
};

}  // namespace ipc
