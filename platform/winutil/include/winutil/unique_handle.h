#pragma once

#include <windows.h>

#include "winutil/unique_any.h"

namespace winutil {

namespace traits {

// Win32 functions report a failed kernel handle as null or as
// INVALID_HANDLE_VALUE depending on the call: both mean none.
struct KernelHandle {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) noexcept { CloseHandle(h); }
};

struct RegistryKey {
  using Type = HKEY;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type key) noexcept { return key != nullptr; }
  static void Close(Type key) noexcept { RegCloseKey(key); }
};

struct Module {
  using Type = HMODULE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type module) noexcept { return module != nullptr; }
  static void Close(Type module) noexcept { FreeLibrary(module); }
};

template <typename T>
struct LocalMemory {
  using Type = T*;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type p) noexcept { return p != nullptr; }
  static void Close(Type p) noexcept { LocalFree(p); }
};

}  // namespace traits

// A kernel handle: file, pipe, event, mutex, process, thread, token, snapshot.
using UniqueHandle = UniqueAny<traits::KernelHandle>;
// An opened or created registry key.
using UniqueHkey = UniqueAny<traits::RegistryKey>;
// A module loaded with LoadLibrary; FreeLibrary drops the reference.
using UniqueModule = UniqueAny<traits::Module>;
// Memory a Win32 call allocated with LocalAlloc for its caller to free
// (SDDL conversions, CommandLineToArgvW, FormatMessage).
template <typename T>
using UniqueLocal = UniqueAny<traits::LocalMemory<T>>;

}  // namespace winutil
