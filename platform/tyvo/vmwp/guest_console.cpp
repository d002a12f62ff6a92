/*
 * Produces a simulated guest's console text one line at a time. While the guest runs, the number
 * of lines stamped so far selects the next one: the boot table in order, then a line with the
 * memory and processor figures, then a short table repeated without end. The shutdown lines come
 * as one batch from their own table. Both paths go through the same stamping step, which advances
 * the shared count and last stamp without a lock, so calls on one object must not overlap.
 */
#include "guest_console.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace vmwp {
namespace {

constexpr const char* kBootLines[] = {
    "Linux version 5.15.120-pivora (builder@pivora) (clang version 14.0.7, LLD 14.0.7) #1 SMP "
    "PREEMPT",
    "Command line: console=ttyS0 androidboot.hardware=pivora androidboot.selinux=permissive",
    "x86/fpu: Supporting XSAVE feature 0x001: 'x87 floating point registers'",
    "BIOS-provided physical RAM map:",
    "Hypervisor detected: Microsoft Hyper-V",
    "Hyper-V: privilege flags low 0xae7f, high 0x3b8030, hints 0x64e24, misc 0xbed7b2",
    "clocksource: hyperv_clocksource_tsc_page: mask: 0xffffffffffffffff max_cycles: 0x24e6a1710",
    "smp: Bringing up secondary CPUs ...",
    "hv_vmbus: Vmbus version:5.3",
    "hv_storvsc f8b3781a-1e82-4818-a1c3-63d806ec15bb: host adapter ready",
    "EXT4-fs (sda): mounted filesystem with ordered data mode. Opts: (null)",
    "init: init first stage started!",
    "init: Loading SELinux policy",
    "ueventd: ueventd started!",
    "binder: 1:1 ioctl 40046210 77fd1ec8 returned -22",
    "zram0: detected capacity change from 0 to 1073741824",
    "init: Service 'zygote' (pid 312) started",
};

constexpr const char* kRunningLines[] = {
    "healthd: battery l=100 v=5000 t=25.0 h=2 st=2 chg=a",
    "binder: 456:478 transaction failed 29189/-22, size 0-0 line 3147",
    "audit: type=1400 audit(0.0:42): avc: denied { read } for name=\"stat\" dev=\"proc\"",
    "lowmemorykiller: lowmem_shrink: convert oom_adj to oom_score_adj",
    "hv_balloon: Balloon request will be partially fulfilled. Balloon floor reached.",
};

constexpr const char* kPowerDownLines[] = {
    "init: Received sys.powerctl='shutdown,userrequested'",
    "init: Stopping 7 services by sending SIGTERM",
    "reboot: Power down",
};

}  // namespace

std::string GuestConsole::Stamped(const std::string& text) {
  // One reading of the clock, so that the first line stands at exactly 0.
  const auto now = std::chrono::steady_clock::now();
  // Guest time starts when the first line is made, not when the object is constructed.
  if (lines_ == 0) booted_ = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - booted_);
  // Lines made within the same microsecond would share a stamp, so a later one takes at least the
  // last stamp plus 1: with last 1500 and elapsed 1500 it gets 1501.
  const uint64_t stamp = std::max<uint64_t>(static_cast<uint64_t>(elapsed.count()),
                                            lines_ == 0 ? 0 : last_stamp_us_ + 1);
  last_stamp_us_ = stamp;
  ++lines_;
  // 1234567 microseconds print as "[    1.234567]".
  return fmt::format("[{:5}.{:06}] {}\n", stamp / 1000000, stamp % 1000000, text);
}

std::string GuestConsole::NextLine() {
  const uint64_t n = lines_;
  if (n < std::size(kBootLines)) return Stamped(kBootLines[n]);
  if (n == std::size(kBootLines)) {
    return Stamped(
        fmt::format("Memory: {}K available, {} CPUs", memory_mb_ * 1024, processor_count_));
  }
  // The index is the overall line count, so the cycle starts mid-table: after 17 boot lines and
  // the memory line, n is 18 and 18 % 5 picks entry 3.
  return Stamped(kRunningLines[n % std::size(kRunningLines)]);
}

std::vector<std::string> GuestConsole::PowerDownLines() {
  std::vector<std::string> lines;
  for (const char* text : kPowerDownLines) lines.push_back(Stamped(text));
  return lines;
}

}  // namespace vmwp
