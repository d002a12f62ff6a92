/*
 * Ties a socket and the Winsock startup to the lifetime of objects, of which the WinsockSession
 * has to outlive each Socket, as closesocket needs Winsock running.
 */
#pragma once

#include <winsock2.h>

#include <utility>

namespace glbridge {

// Owns one Winsock socket and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() { Reset(); }
  // The source is left with INVALID_SOCKET, so only one owner closes the handle.
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    // Without this check, moving an object onto itself would close its socket.
    if (this != &other) {
      Reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }

  void Reset() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
    }
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// Keeps Winsock initialised for as long as it lives.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    // WSACleanup must match a successful WSAStartup, so a failed one is not undone.
    if (ok_) {
      WSACleanup();
    }
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace glbridge
