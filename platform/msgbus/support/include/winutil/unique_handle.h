/*
 * Frees Win32 resources at scope exit: kernel handles with CloseHandle, LocalAlloc memory with
 * LocalFree.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace winutil {

// Owns one kernel handle; null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Both "none" values are stored as null, so one null test serves everywhere.
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // The guard matters: without it a self-move would empty the object and leak the handle.
    if (this != &other) Reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Closes the held handle before taking h, so h must not be the one already held.
  void Reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owns memory that a Win32 call allocated with LocalAlloc.
template <typename T>
class LocalPtr {
 public:
  LocalPtr() = default;
  LocalPtr(const LocalPtr&) = delete;
  LocalPtr& operator=(const LocalPtr&) = delete;
  ~LocalPtr() {
    if (p_) LocalFree(p_);
  }
  T Get() const { return p_; }
  // For a call's output parameter; use it while empty, since a pointer already held is
  // overwritten, not freed.
  T* Out() { return &p_; }

 private:
  T p_ = nullptr;
};

}  // namespace winutil
