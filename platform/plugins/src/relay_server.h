#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "winsock_session.h"
#include "winutil/unique_socket.h"

namespace glbridge {

// The GL relay endpoint: listens on 127.0.0.1 and echoes every byte a client
// sends back to that client, on one serving thread.
class RelayServer {
 public:
  struct Stats {
    uint64_t connections = 0;
    uint64_t bytes_relayed = 0;
  };

  // False when a server already runs or the port cannot be bound (taken).
  bool Start(uint16_t port);
  // Closes the listener and every connection, then joins the thread.
  void Stop();
  Stats GetStats() const;

 private:
  void Serve(winutil::UniqueSocket listener);
  // Echoes what each readable client sent; drops clients that closed or failed.
  void Relay(const fd_set& readable, std::vector<winutil::UniqueSocket>& clients);

  mutable std::mutex mutex_;
  std::unique_ptr<WinsockSession> winsock_;  // guarded by mutex_
  std::thread thread_;                       // guarded by mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> connections_{0};
  std::atomic<uint64_t> bytes_relayed_{0};
};

}  // namespace glbridge
