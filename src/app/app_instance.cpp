#include "app/app_instance.h"

#include <windows.h>

#include "app/unique_handle.h"
#include "common/xfmt.h"
#include "log/log_adapter.h"

namespace {

constexpr char kMutexNamespace[] = "Global\\";
constexpr char kMutexGuid[] = "{F13A2031-62F9-4582-87DE-74C9E35B0444}";

// Open until process exit: while it is, later instances get
// ERROR_ALREADY_EXISTS.
UniqueHandle g_instance_mutex;

}  // namespace

bool CheckAppInstance(const std::string& exe_name) {
  const std::string name = xfmt::format("{}{}{}", kMutexNamespace, kMutexGuid, exe_name);
  UniqueHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
  const DWORD code = GetLastError();
  LogAdapter::Instance().Log(LogLevel::kInfo, "CheckAppInstance CreateMutex code {}, handle {}",
                             static_cast<uint32_t>(code), mutex != nullptr);
  // Without a handle (any other failure) this is not taken as a second
  // instance: start-up goes on without holding the mutex.
  if (mutex && code == ERROR_ALREADY_EXISTS) return true;
  if (mutex) g_instance_mutex = std::move(mutex);
  return false;
}
