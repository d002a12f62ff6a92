/*
 * Looks up each user32 function on the first call, keeps the pointer in a function-local static
 * and forwards to it. A failed lookup is kept too, so later calls return FALSE without trying
 * again.
 */
#include "app/shutdown_block_reason.h"

namespace {

using CreateFn = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyFn = BOOL(WINAPI*)(HWND);

template <typename Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

BOOL CreateShutdownBlockReason(HWND window, const wchar_t* reason) {
  static const CreateFn create = User32Function<CreateFn>("ShutdownBlockReasonCreate");
  if (create == nullptr) return FALSE;
  return create(window, reason);
}

BOOL DestroyShutdownBlockReason(HWND window) {
  static const DestroyFn destroy = User32Function<DestroyFn>("ShutdownBlockReasonDestroy");
  if (destroy == nullptr) return FALSE;
  return destroy(window);
}
