#include "journal.h"

#include <windows.h>

#include "winutil/environment.h"
#include "winutil/unique_handle.h"

namespace tyvo_sim {

Journal::Journal() : path_(winutil::EnvironmentVariable(kPathVariable)) {}

void Journal::Write(nlohmann::json line) {
  if (!Enabled()) {
    return;
  }
  line["tid"] = GetCurrentThreadId();
  std::lock_guard lock(mutex_);
  line["seq"] = next_seq_++;
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  winutil::UniqueHandle file(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return;
  }
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace tyvo_sim
