/*
 * Gives a Windows file handle a single owner that closes it on destruction, on reassignment or on
 * request.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace lumet {

// Owns one file handle from CreateFileW.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE handle) : handle_(handle) {}
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  // The source is left with the invalid value, so its destructor closes nothing.
  UniqueFile(UniqueFile&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~UniqueFile() { Close(); }

  HANDLE Get() const { return handle_; }
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; both count as closed here.
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace lumet
