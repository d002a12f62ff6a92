#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vmwp {

// What the simulated guest prints on its console (the kernel's ttyS0): a
// Linux boot banner, then periodic lines, and the power-down lines when it
// shuts down. Each line is stamped "[    s.uuuuuu]" with the guest's time
// since boot; the first line stands at exactly 0 and the stamps strictly
// increase.
class GuestConsole {
 public:
  GuestConsole(uint32_t processor_count, uint64_t memory_mb)
      : processor_count_(processor_count), memory_mb_(memory_mb) {}

  // The next line of a running guest, with its line end.
  std::string NextLine();
  // The last lines of a guest that powers down, each with its line end.
  std::vector<std::string> PowerDownLines();

 private:
  std::string Stamped(const std::string& text);

  const uint32_t processor_count_;
  const uint64_t memory_mb_;
  std::chrono::steady_clock::time_point booted_;  // guest time 0: the first line
  uint64_t lines_ = 0;
  uint64_t last_stamp_us_ = 0;
};

}  // namespace vmwp
