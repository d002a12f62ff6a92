#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "handler_registry.h"
#include "pipe_security.h"
#include "pipe_stream.h"
#include "winutil/unique_handle.h"

namespace msgbus {

struct ServerSettings {
  std::wstring pipe_name;
  Clock::duration idle_timeout;   // a connection without a frame for this long is closed
  Clock::duration frame_timeout;  // a frame must complete this long after its first byte
  size_t max_connections = 64;    // served at once; later ones wait in the pipe
};

// Serves one pipe name: a listener thread accepts connections and hands each
// to a thread of its own, which dispatches its frames to the registry.
class PipeServer {
 public:
  // Null (and a log line) when the name is taken or cannot be served.
  static std::unique_ptr<PipeServer> Start(ServerSettings settings,
                                           std::shared_ptr<HandlerRegistry> registry);

  // Stops accepting, wakes idle connections, lets running handlers finish and
  // joins every thread.
  ~PipeServer();

  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // True on the threads of any server of this process.
  static bool OnServerThread();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // guarded by PipeServer::mutex_
  };

  PipeServer(ServerSettings settings, std::shared_ptr<HandlerRegistry> registry,
             PipeSecurity security, winutil::UniqueHandle stop_event);

  winutil::UniqueHandle CreateInstance(bool first);
  void Listen(winutil::UniqueHandle instance);
  enum class AcceptResult { kConnected, kStopping, kFailed };
  // Waits for a client on the instance.
  AcceptResult Accept(HANDLE instance, HANDLE event);
  // Waits until fewer than max_connections are served; false once stopping.
  bool WaitForSlot();
  void Spawn(winutil::UniqueHandle pipe);
  void RunWorker(Worker* worker, winutil::UniqueHandle pipe);
  void JoinFinished();

  const ServerSettings settings_;
  const std::shared_ptr<HandlerRegistry> registry_;
  PipeSecurity security_;
  const winutil::UniqueHandle stop_event_;  // manual reset; set once, by the destructor
  std::thread listener_;

  std::mutex mutex_;
  std::condition_variable slot_freed_;  // waits on mutex_
  std::list<Worker> workers_;           // guarded by mutex_
  size_t active_ = 0;                   // guarded by mutex_: workers not yet done
  bool stopping_ = false;               // guarded by mutex_
};

}  // namespace msgbus
