/*
 * Reserves a TCP port on the loopback address by binding a listening socket to it.
 */
#include "test_support/loopback_port.h"

#include <winsock2.h>

namespace test_support {

HeldLoopbackPort::HeldLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  socket_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const SOCKET s = socket_.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks a free one; getsockname below tells
  // which.
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  listen(s, 1);
  int length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

HeldLoopbackPort::~HeldLoopbackPort() {
  socket_.reset();  // before the Winsock reference goes
  WSACleanup();
}

// The temporary closes its socket before the caller gets the number, so another process can take
// the port.
uint16_t FreeLoopbackPort() { return HeldLoopbackPort().Port(); }

}  // namespace test_support
