/*
 * Writes journal lines along two paths that share one sequence counter. Write numbers a line under
 * the lock and opens the file anew, while WriteAtExit puts its text together by hand and uses the
 * handle opened by the constructor.
 */
#include "journal.h"

#include <windows.h>

#include "fixed_text.h"
#include "winutil/environment.h"

namespace tyvo_sim {

Journal::Journal() : path_(winutil::EnvironmentVariable(kPathVariable)) {
  if (Enabled()) {
    // Append access without general write access puts a write at the file's current end, even
    // after a reader has truncated it.
    exit_file_.reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
}

void Journal::Write(nlohmann::json line) {
  if (!Enabled()) {
    return;
  }
  line["tid"] = GetCurrentThreadId();
  // Held from numbering to writing, so that the order in the file matches "seq". If the file
  // cannot be opened, the number is used up and leaves a gap.
  std::lock_guard lock(mutex_);
  line["seq"] = next_seq_++;
  // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
  // would throw.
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

void Journal::WriteAtExit(std::string_view members) {
  if (!exit_file_) {
    return;
  }
  FixedText text;
  // A writer that died holding the lock may have left half a line: end it.
  const bool locked = mutex_.try_lock();
  if (!locked) {
    text.Add("\n");
  }
  // The members go in unescaped, so the caller must pass valid JSON without the outer braces.
  text.Add("{").Add(members).Add(",\"tid\":").Add(GetCurrentThreadId());
  text.Add(",\"seq\":").Add(next_seq_++).Add("}\n");
  if (locked) {
    mutex_.unlock();
  }
  DWORD written = 0;
  WriteFile(exit_file_.get(), text.View().data(), static_cast<DWORD>(text.View().size()), &written,
            nullptr);
}

}  // namespace tyvo_sim
