#pragma once

#include <cstdint>

#include "winutil/unique_socket.h"

namespace test_support {

// A loopback TCP port bound and listened on by this process while it lives.
class HeldLoopbackPort {
 public:
  HeldLoopbackPort();
  ~HeldLoopbackPort();
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  uint16_t Port() const { return port_; }

 private:
  winutil::UniqueSocket socket_;
  uint16_t port_ = 0;
};

// A loopback TCP port that was free a moment ago.
uint16_t FreeLoopbackPort();

}  // namespace test_support
