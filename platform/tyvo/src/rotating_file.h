#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winutil/unique_handle.h"

namespace tyvo_sim {

// The kernel-log file of a capture and its older generations. A line that
// would take the current file over max_size first rotates the files: the
// oldest one goes, file.<k> becomes file.<k+1>, the current file becomes
// file.1 and a new file starts; a line longer than max_size gets a file of
// its own. With max_count 1 the file simply starts afresh.
class RotatingFile {
 public:
  RotatingFile(std::wstring path, uint32_t max_size, uint32_t max_count)
      : path_(std::move(path)), max_size_(max_size), max_count_(max_count) {}

  // Opens the file to go on at its end; 0, or the Windows error.
  int32_t Open();
  // Writes one line (or the rest of one) whole; 0, or the Windows error.
  // `rotated` tells whether the files turned over first.
  int32_t Write(std::string_view line, bool* rotated);
  void Close() { file_.reset(); }
  const std::wstring& Path() const { return path_; }

 private:
  int32_t OpenFile(bool truncate);
  int32_t Rotate();

  const std::wstring path_;
  const uint32_t max_size_;
  const uint32_t max_count_;
  winutil::UniqueHandle file_;
  uint64_t size_ = 0;
};

}  // namespace tyvo_sim
