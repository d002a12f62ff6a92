/*
 * Runs an echo server for local clients on one background thread. Start binds the port on the
 * caller's thread, so that a failure can be returned, and hands the listener to Serve. Serve owns
 * the listener and the clients, waits on them with select and lets Relay echo what arrived. Start
 * and Stop take turns under the mutex, while the serving thread shares just the stop flag and the
 * counters, which are atomic.
 */
#include "relay_server.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace glbridge {
namespace {

// How often the serving thread looks at the stop request.
constexpr long kPollMicroseconds = 50 * 1000;
// select() serves at most FD_SETSIZE sockets, the listener included.
constexpr size_t kMaxClients = FD_SETSIZE - 1;

winutil::UniqueSocket Listen(uint16_t port) {
  winutil::UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!s) {
    return s;
  }
  // Nobody else may share the port, so a taken port is refused on Windows too.
  BOOL exclusive = TRUE;
  setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof(exclusive));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(s.get(), SOMAXCONN) != 0) {
    s.reset();
  }
  return s;
}

}  // namespace

bool RelayServer::Start(uint16_t port) {
  std::lock_guard lock(mutex_);
  // Stays joinable until Stop has joined it, even if Serve has ended by itself after a select
  // error, so a restart needs Stop first.
  if (thread_.joinable()) {
    return false;
  }
  auto winsock = std::make_unique<WinsockSession>();
  if (!winsock->ok()) {
    return false;
  }
  winutil::UniqueSocket listener = Listen(port);
  if (!listener) {
    return false;
  }
  stopping_ = false;
  winsock_ = std::move(winsock);
  thread_ = std::thread(&RelayServer::Serve, this, std::move(listener));
  return true;
}

void RelayServer::Stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    return;
  }
  stopping_ = true;
  // Serve does not take the mutex, so joining under it cannot deadlock. Its sockets close as it
  // returns, before the reset ends the Winsock session.
  thread_.join();
  winsock_.reset();
}

RelayServer::Stats RelayServer::GetStats() const {
  return Stats{connections_.load(), bytes_relayed_.load()};
}

void RelayServer::Serve(winutil::UniqueSocket listener) {
  std::vector<winutil::UniqueSocket> clients;
  while (!stopping_) {
    // select overwrites the set, so it is built anew each round.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener.get(), &readable);
    for (const auto& client : clients) {
      FD_SET(client.get(), &readable);
    }
    timeval timeout{0, kPollMicroseconds};
    const int ready = select(0, &readable, nullptr, nullptr, &timeout);
    if (ready == SOCKET_ERROR) {
      break;
    }
    if (ready == 0) {
      continue;
    }
    if (FD_ISSET(listener.get(), &readable)) {
      winutil::UniqueSocket client(accept(listener.get(), nullptr, nullptr));
      // Over the limit, the accepted socket is closed at once rather than left pending, where it
      // would keep the listener readable.
      if (client && clients.size() < kMaxClients) {
        clients.push_back(std::move(client));
        ++connections_;
      }
    }
    Relay(readable, clients);
  }
}

void RelayServer::Relay(const fd_set& readable, std::vector<winutil::UniqueSocket>& clients) {
  for (auto& client : clients) {
    if (!FD_ISSET(client.get(), &readable)) {
      continue;
    }
    char buffer[4096];
    const int received = recv(client.get(), buffer, sizeof(buffer), 0);
    if (received <= 0) {
      client.reset();
      continue;
    }
    int sent = 0;
    while (sent < received) {
      const int n = send(client.get(), buffer + sent, received - sent, 0);
      if (n <= 0) {
        client.reset();
        break;
      }
      sent += n;
    }
    bytes_relayed_ += static_cast<uint64_t>(sent);
  }
  // Removed only now, since erasing inside the loop would invalidate its iterators.
  std::erase_if(clients, [](const winutil::UniqueSocket& s) { return !s; });
}

}  // namespace glbridge
