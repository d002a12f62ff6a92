#include "common/ilvent_morsk/current_module_directory.h"

#include <windows.h>

#include <filesystem>

std::wstring GetCurrentModuleDirectory() {
  HMODULE module = nullptr;
  // Not counted: the module holds this very code, so it cannot go away.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&GetCurrentModuleDirectory), &module)) {
    return {};
  }
  wchar_t file[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
  // A name that filled the buffer was cut: its parent would be wrong.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(std::wstring(file, length)).parent_path().wstring();
}
