/*
 * Pins the module once per process, and finds its directory by cutting its file name after the
 * last separator.
 */
#include "self_module.h"

#include <mutex>

#include "winutil/module.h"

namespace tyvo_sim {

void PinModule() {
  static std::once_flag once;
  std::call_once(once, [] { winutil::PinThisModule(); });
}

std::wstring ModuleDirectory() {
  const std::wstring path = winutil::ModuleFileName(winutil::ThisModule());
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace tyvo_sim
