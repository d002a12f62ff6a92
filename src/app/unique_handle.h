#pragma once

#include <windows.h>

#include <memory>

// Owns one kernel handle (null: none) and closes it.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
