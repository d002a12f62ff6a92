#include "self_module.h"

#include <windows.h>

#include <mutex>

namespace tyvo_sim {

namespace {

HMODULE SelfModule(DWORD extra_flags) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extra_flags,
                     reinterpret_cast<LPCWSTR>(&SelfModule), &self);
  return self;
}

}  // namespace

void PinModule() {
  static std::once_flag once;
  std::call_once(once, [] { SelfModule(GET_MODULE_HANDLE_EX_FLAG_PIN); });
}

std::wstring ModuleDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(SelfModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT), path.data(),
                                      static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace tyvo_sim
