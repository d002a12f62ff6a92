#pragma once

#include <windows.h>

#include <type_traits>

#include "common/win/unique_resource.h"

namespace win {

// Kernel objects closed with CloseHandle: processes, threads, tokens, events,
// mutexes, files, snapshots. Win32 reports failure with null or with
// INVALID_HANDLE_VALUE depending on the call; both mean none. (The process
// pseudo-handle has the value of INVALID_HANDLE_VALUE and is never owned.)
struct KernelHandleTraits : NullIsNone<HANDLE> {
  static bool IsValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// An opened or created registry key.
struct RegistryKeyTraits : NullIsNone<HKEY> {
  static void Close(Type key) { RegCloseKey(key); }
};
using UniqueKey = UniqueResource<RegistryKeyTraits>;

// A security identifier made by AllocateAndInitializeSid.
struct SidTraits : NullIsNone<PSID> {
  static void Close(Type sid) { FreeSid(sid); }
};
using UniqueSid = UniqueResource<SidTraits>;

// A window; it must be released on the thread that created it.
struct WindowTraits : NullIsNone<HWND> {
  static void Close(Type window) { DestroyWindow(window); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

// A loaded library; Release() keeps it loaded for good.
struct ModuleTraits : NullIsNone<HMODULE> {
  static void Close(Type module) { FreeLibrary(module); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// Memory that a Win32 call allocated with LocalAlloc for its caller, such as
// the vector of CommandLineToArgvW.
template <typename Pointer>
struct LocalMemoryTraits : NullIsNone<Pointer> {
  static_assert(std::is_pointer_v<Pointer>);
  static void Close(Pointer memory) { LocalFree(memory); }
};
template <typename Pointer>
using UniqueLocal = UniqueResource<LocalMemoryTraits<Pointer>>;

// The device context of the whole screen (GetDC without a window).
struct ScreenDcTraits : NullIsNone<HDC> {
  static void Close(Type dc) { ReleaseDC(nullptr, dc); }
};
using UniqueScreenDc = UniqueResource<ScreenDcTraits>;

}  // namespace win
