/*
 * Builds each journal line as text and appends it with a single write, opening the file anew each
 * time.
 */
#include "journal.h"

#include <windows.h>

#include <string>

#include "nvapi_sim/sim_controls.h"
#include "winutil/environment.h"
#include "winutil/unique_handle.h"

namespace nvapi_sim {

void Journal::Write(nlohmann::json line) {
  const std::wstring path = winutil::EnvironmentVariable(kJournalVariable);
  if (path.empty()) return;
  // Taken only once a path is set, so calls made without a journal leave no gap in the numbers.
  line["seq"] = next_seq_++;
  // Invalid UTF-8 is replaced, as dump would otherwise throw.
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  winutil::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace nvapi_sim
