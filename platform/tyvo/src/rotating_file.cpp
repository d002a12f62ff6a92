/*
 * Appends lines to a log file and tracks its size in memory. Write compares that size with the
 * limit before each line and calls Rotate when the line would not fit; Rotate closes the file,
 * renames the generations and reopens through OpenFile. Open has to succeed before the first
 * Write.
 */
#include "rotating_file.h"

#include <windows.h>

namespace tyvo_sim {
namespace {

std::wstring RotatedName(const std::wstring& base, uint32_t index) {
  return base + L"." + std::to_wstring(index);
}

}  // namespace

int32_t RotatingFile::Open() { return OpenFile(false); }

int32_t RotatingFile::OpenFile(bool truncate) {
  file_.reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    return static_cast<int32_t>(GetLastError());
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file_.get(), &size);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

int32_t RotatingFile::Write(std::string_view line, bool* rotated) {
  *rotated = false;
  // A line that lands exactly on the limit still fits: at max_size_ 100 with 90 bytes held, 10
  // more stay and 11 rotate.
  if (size_ > 0 && size_ + line.size() > max_size_) {
    if (int32_t error = Rotate()) {
      return error;
    }
    *rotated = true;
  }
  DWORD written = 0;
  if (!WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return static_cast<int32_t>(GetLastError());
  }
  size_ += written;
  return 0;
}

int32_t RotatingFile::Rotate() {
  file_.reset();
  if (max_count_ > 1) {
    DeleteFileW(RotatedName(path_, max_count_ - 1).c_str());
    // Works from the highest number down so no generation is overwritten before it has moved. With
    // max_count_ 4, .2 becomes .3, then .1 becomes .2.
    for (uint32_t k = max_count_ - 1; k > 1; --k) {
      MoveFileExW(RotatedName(path_, k - 1).c_str(), RotatedName(path_, k).c_str(),
                  MOVEFILE_REPLACE_EXISTING);
    }
    if (!MoveFileExW(path_.c_str(), RotatedName(path_, 1).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return static_cast<int32_t>(GetLastError());
    }
  }
  return OpenFile(true);
}

}  // namespace tyvo_sim
