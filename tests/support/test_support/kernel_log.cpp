/*
 * Joins the generations of a rotated log into one text and compares a captured log with the lines
 * the guest wrote. The comparison looks first for too much text, then for a difference, then for
 * missing owed lines, and each step relies on the one before.
 */
#include "test_support/kernel_log.h"

#include <algorithm>

#include "test_support/files.h"

namespace test_support {

std::string ReadRotatedLog(const std::wstring& path, uint32_t max_count) {
  std::string all;
  // The test comes before the decrement: a max_count of 3 reads .2 and then .1, while 0 or 1 goes
  // straight to the file itself.
  for (uint32_t k = max_count; k-- > 1;) all += ReadFileText(path + L"." + std::to_wstring(k));
  return all + ReadFileText(path);
}

std::string KernelLogMismatch(const std::string& captured, const std::vector<ConsoleWrite>& writes,
                              const CaptureEnd& end) {
  std::string console;
  size_t owed = 0;
  for (const ConsoleWrite& write : writes) {
    console += write.text;
    // Lines of 2 and 3 bytes at 10 and 20 with a stop at 25 make 5 bytes owed. Without a stop it
    // stays 0.
    if (end.stop_qpc && write.qpc < *end.stop_qpc) owed = console.size();
  }
  const auto sizes = " (" + std::to_string(captured.size()) + " bytes; the guest wrote " +
                     std::to_string(console.size()) + ", " + std::to_string(owed) + " owed)";
  if (captured.size() > console.size()) {
    const std::string past = captured.substr(console.size());
    // past is not empty here, so its first line end has to be its last byte: "d\n" passes,
    // "d\ne\n" and an unfinished "d" do not.
    const bool one_line = past.find('\n') == past.size() - 1;
    if (end.worker_killed && one_line && captured.compare(0, console.size(), console) == 0) {
      return {};
    }
    return "the kernel log holds more than the guest wrote" + sizes;
  }
  // captured is no longer than console at this point, so the comparison cannot run past the end of
  // console.
  const auto differs = std::mismatch(captured.begin(), captured.end(), console.begin());
  if (differs.first != captured.end()) {
    return "the kernel log differs from the guest's console at byte " +
           std::to_string(differs.first - captured.begin()) + sizes;
  }
  if (captured.size() < owed) {
    return "the kernel log lost lines written before its capture was told to stop" + sizes;
  }
  return {};
}

}  // namespace test_support
