#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "winutil/unique_handle.h"

namespace tyvo_sim {

// Appends one JSON object per line to the file named by TYVO_SIM_JOURNAL,
// opening, writing and closing the file for each line so that every line is
// on disk when the call returns and readers may truncate the file at will.
// Without the variable the journal is off. A call reads
//   {"call":"TyvoAddHcsVmDisk","n":1,"args":{"conf":"conf#1","disk":{...}},
//    "out":{...},"result":0,"delay_ms":..,"fault":"error"|"partial"|"crash",
//    "work_result":..,"seq":7,"tid":..}
// ("n": the export's call number under the fault plan; "out", "delay_ms",
// "fault" and, for a partial fault, "work_result" only when there is one);
// events read {"event":"worker_started",...}, {"event":"worker_exit",...},
// {"event":"live_handles",...} or {"event":"fault_plan",...}. Lines are
// numbered in the order they are written.
class Journal {
 public:
  static constexpr wchar_t kPathVariable[] = L"TYVO_SIM_JOURNAL";

  Journal();
  bool Enabled() const { return !path_.empty(); }
  const std::wstring& Path() const { return path_; }
  // Adds "seq" (1, 2, ... in the order of writing) and "tid".
  void Write(nlohmann::json line);
  // The same for a line given as its JSON members without braces, written
  // while the process exits: it neither allocates nor waits for a lock (a
  // thread that died holding the journal's lock is skipped) and writes
  // through a file handle opened beforehand.
  void WriteAtExit(std::string_view members);

 private:
  const std::wstring path_;
  std::mutex mutex_;
  uint64_t next_seq_ = 1;  // guarded by mutex_
  // Opened with the journal, for WriteAtExit only; appends wherever the
  // file ends by then.
  winutil::UniqueHandle exit_file_;
};

}  // namespace tyvo_sim
