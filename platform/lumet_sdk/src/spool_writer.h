#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winutil/unique_handle.h"

namespace lumet {

struct SpoolLimits {
  uint64_t max_file_bytes = 0;
  uint32_t max_files = 0;
};

struct SpoolWriteResult {
  uint64_t written = 0;
  uint64_t lost = 0;
  uint64_t rotations = 0;
};

// Appends whole lines to the spool files of one directory and rotates them at
// the size cap. Only one writer per directory at a time; callers serialise.
class SpoolWriter {
 public:
  SpoolWriter(std::wstring directory, SpoolLimits limits);

  // `lines` holds complete lines, each ending with '\n'.
  SpoolWriteResult Append(std::string_view lines);
  void Close();

  // Index 0 is the current file, 1 the newest older one.
  std::wstring FilePath(uint32_t index) const;

 private:
  bool Open();
  bool Rotate();
  bool WriteAll(std::string_view bytes);

  const std::wstring directory_;
  const SpoolLimits limits_;
  winutil::UniqueHandle file_;
  uint64_t size_ = 0;
};

}  // namespace lumet
