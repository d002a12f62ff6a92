#include "common/probes/security_software.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "common/main_program.h"
#include "common/thread_annotations.h"
#include "common/wmi_query.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"

namespace param {
namespace {

constexpr wchar_t kValueName[] = L"SecuritySoftwareType";
// The cached value before anything was read; a stored value with these low
// 32 bits is read again on every call.
constexpr uint32_t kNotRead = 0xFFFFFFFF;

std::atomic<uint32_t> g_cached{kNotRead};

std::mutex g_detection_mutex;
bool g_detection_started PIVORA_GUARDED_BY(g_detection_mutex) = false;

std::wstring SettingsKey() {
  return MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
}

void RunDetection() {
  // Nothing may leave a detached thread; a detection that fails stores nothing.
  try {
    DetectSecuritySoftware();
  } catch (const std::exception&) {
  }
}

// Once per process. When the thread cannot be made, std::system_error
// leaves and a later call tries again.
void StartDetectionOnce() {
  std::lock_guard lock(g_detection_mutex);
  if (g_detection_started) return;
  std::thread(RunDetection).detach();
  g_detection_started = true;
}

}  // namespace

int32_t GetSecuritySoftwareType() {
  const uint32_t cached = g_cached.load();
  if (cached != kNotRead) return static_cast<int32_t>(cached);
  try {
    if (IsMainProgram()) StartDetectionOnce();
    const std::wstring key = SettingsKey();
    if (!base::reg::IsExist(HKEY_LOCAL_MACHINE, key, kValueName)) return 0;
    const auto stored = static_cast<uint32_t>(
        base::reg::GetValue(HKEY_LOCAL_MACHINE, key, kValueName, uint64_t{0}));
    if (stored != kNotRead) g_cached.store(stored);
    return static_cast<int32_t>(stored);
  } catch (const std::exception&) {
    // The telemetry getter must get a value: a thread that could not be made
    // (or no memory) gives 0, and nothing is cached.
    return 0;
  }
}

void DetectSecuritySoftware() {
  std::vector<std::wstring> names;
  if (!QueryAntiVirusProducts(names)) return;
  // Stored as a signed 32-bit number widened with its sign.
  const int64_t sum = SumSecuritySoftware(names);
  base::reg::SetValue(HKEY_LOCAL_MACHINE, SettingsKey(), kValueName, static_cast<uint64_t>(sum));
}

bool QueryAntiVirusProducts(std::vector<std::wstring>& names) {
  return wmi::QueryTexts(L"ROOT\\SecurityCenter2", L"SELECT * FROM AntiVirusProduct",
                         L"displayName", names);
}

int32_t SumSecuritySoftware(const std::vector<std::wstring>& display_names) {
  int32_t sum = 0;
  std::set<int32_t> counted;
  for (const std::wstring& name : display_names) {
    for (const SecuritySoftwareVendor& vendor : kSecuritySoftwareTable) {
      if (name.find(vendor.key) == std::wstring::npos) continue;
      if (counted.insert(vendor.value).second) sum += vendor.value;
      break;
    }
  }
  return sum;
}

}  // namespace param
