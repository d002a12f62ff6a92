#include "telemetry/crash_pipe_name.h"

#include "common/xfmt.h"

namespace {

// The launcher (10) and the doctor (11) share a pipe GUID; every other
// component has the default one.
constexpr int32_t kLauncherType = 10;
constexpr int32_t kDoctorType = 11;
constexpr wchar_t kLauncherPipeGuid[] = L"7D732609-A734-9178-1492-71A1E213BE35";
constexpr wchar_t kDefaultPipeGuid[] = L"598FEC22-BD78-BD1B-74C6-307659AD9988";

}  // namespace

std::wstring BuildCrashPipeName(ComponentType type) {
  const bool launcher_pipe = type == kLauncherType || type == kDoctorType;
  return xfmt::format(L"\\\\.\\pipe\\{}-{}",
                      MultiInst::Instance()->GetComponentVersion(kComponentPivora),
                      launcher_pipe ? kLauncherPipeGuid : kDefaultPipeGuid);
}
