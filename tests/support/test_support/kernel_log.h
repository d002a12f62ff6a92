#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A kernel log as the capture left it, all generations in the order they
// were written: file.<max_count - 1> ... file.1, then the file itself.
// Missing generations read as empty.
std::string ReadRotatedLog(const std::wstring& path, uint32_t max_count);

// One line of the guest's console as the VM's worker put it into its COM1
// pipe (the worker's record).
struct ConsoleWrite {
  uint64_t connection = 0;  // the reader it went to: 1 for the worker's first
  int64_t qpc = 0;          // the performance counter once the pipe had it
  std::string text;         // with its line end
};

// How the capture of a kernel log ended.
struct CaptureEnd {
  // When it was told to stop (the VM library's "dmesg_stopping" event), on
  // the performance counter; none when nobody stopped it and it ended with
  // its process, at any point.
  std::optional<int64_t> stop_qpc;
  // The worker was killed from outside: it may have died after the pipe took
  // a line and before it recorded it.
  bool worker_killed = false;
};

// What the kernel log owes the guest: the console lines in the order they
// were written, byte for byte, nothing left out, nothing doubled, from the
// first up to at least the last line that was in the pipe when the capture
// was told to stop; lines written after that are not owed, but the log may
// hold the first few of them. A capture that ended with its process owes no
// line, but what it holds is still the beginning of the console. Of a
// killed worker, the log may hold one line past its record. Returns why `captured` (the whole log, every generation)
// breaks that, or an empty text.
std::string KernelLogMismatch(const std::string& captured, const std::vector<ConsoleWrite>& writes,
                              const CaptureEnd& end);

}  // namespace test_support
