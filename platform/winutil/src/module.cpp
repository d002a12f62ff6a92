/*
 * Finds, pins and names loaded modules, using a function's own address to identify the image it
 * lies in.
 */
#include "winutil/module.h"

namespace winutil {

HMODULE ThisModule() {
  HMODULE self = nullptr;
  // The reference count stays unchanged, so the caller must not free the result.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &self);
  return self;
}

void PinThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinThisModule), &self);
}

std::wstring ModuleFileName(HMODULE module) {
  // Long paths end at 32767 characters.
  constexpr size_t kMaxPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A cut-off path returns the full buffer size, so only a smaller count proves that the path
    // fitted.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // The size doubles from 260 and reaches 33280 before giving up.
    if (path.size() >= kMaxPath) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace winutil
