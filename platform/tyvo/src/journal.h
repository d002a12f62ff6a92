#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace tyvo_sim {

// Appends one JSON object per line to the file named by TYVO_SIM_JOURNAL,
// opening, writing and closing the file for each line so that every line is
// on disk when the call returns and readers may truncate the file at will.
// Without the variable the journal is off. A call reads
//   {"call":"TyvoAddHcsVmDisk","n":1,"args":{"conf":"conf#1","disk":{...}},
//    "out":{...},"result":0,"delay_ms":..,"fault":"error"|"crash","seq":7,"tid":..}
// ("n": the export's call number under the fault plan; "out", "delay_ms" and
// "fault" only when there is one); events read {"event":"worker_exit",...} or
// {"event":"fault_plan",...}. Lines are numbered in the order they are written.
class Journal {
 public:
  static constexpr wchar_t kPathVariable[] = L"TYVO_SIM_JOURNAL";

  Journal();
  bool Enabled() const { return !path_.empty(); }
  // Adds "seq" (1, 2, ... in the order of writing) and "tid".
  void Write(nlohmann::json line);

 private:
  const std::wstring path_;
  std::mutex mutex_;
  uint64_t next_seq_ = 1;  // guarded by mutex_
};

}  // namespace tyvo_sim
