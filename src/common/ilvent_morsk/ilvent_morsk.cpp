#include "common/ilvent_morsk/ilvent_morsk.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/device_guid.h"
#include "common/ilvent_morsk/current_module_directory.h"
#include "common/ilvent_morsk/ilvent_sdk.h"

namespace ilvent_morsk {
namespace {

std::mutex g_start_mutex;
bool g_started = false;  // guarded by g_start_mutex

std::mutex g_i36_mutex;
std::string g_i36;  // guarded by g_i36_mutex

// "0" to "9", "a" to "f" and "A" to "F" only, whatever the C locale says.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsHexDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHexDigit);
}

}  // namespace

bool IlventMorsk::InitIlventSdk() {
  const std::lock_guard lock(g_start_mutex);
  if (g_started) return true;
  IlventSdk& sdk = IlventSdk::Instance();
  uint32_t result =
      sdk.Init({{"GUID", GetDeviceGuid()}}, true, GetCurrentModuleDirectory().c_str());
  if (result != IlventSdk::kOk) result = sdk.Init({}, false, L"");
  g_started = result == IlventSdk::kOk;
  return g_started;
}

std::string IlventMorsk::GetI36() {
  const std::lock_guard lock(g_i36_mutex);
  if (!g_i36.empty()) return g_i36;
  if (!InitIlventSdk()) return {};
  // The buffer changes only inside GetId, and every GetId runs under this
  // cache's lock.
  const char* id = IlventSdk::Instance().GetId();
  const std::string text(id, strnlen(id, IlventSdk::kIdBufferSize));
  if (IsHexDigits(text)) g_i36 = text;
  return g_i36;
}

}  // namespace ilvent_morsk
