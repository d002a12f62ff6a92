/*
 * Runs start-up as one sequence and reports through BootResult how far it got. The product context
 * comes first, because the log path, the version text and the settings key are all looked up
 * through it; the log comes next, so that later steps can write to it. Each result flag is set
 * right after the step it stands for, so an early return or an exception leaves the caller an
 * exact account of what has to be undone. The instance mutex and the exported GPU hints are
 * process-wide and outlive the call.
 */
#include "app/boot.h"

#include <windows.h>

#include <exception>
#include <filesystem>

#include "app/component_names.h"
#include "app/launcher_link.h"
#include "common/win/handles.h"
#include "common/xfmt.h"
#include "corelib/directory.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "corelib/reg.h"
#include "graphics/gpu_preference.h"
#include "ipc/responser_register.h"
#include "log/init_logger.h"
#include "log/log_adapter.h"
#include "msgbus/ipc_manager.h"
#include "telemetry/crash_report.h"
#include "telemetry/crash_report_info.h"
#include "telemetry/init_report.h"

extern "C" {
// Constant-initialised, so the values are in place before any code of the program runs;
// ApplyGpuPreference can only clear them later.
__declspec(dllexport) uint32_t NvOptimusEnablement = 1;
__declspec(dllexport) uint32_t AmdPowerXpressRequestHighPerformance = 1;
__declspec(dllexport) uint32_t RTSSHooksCompatibility = 0;
}

namespace {

constexpr wchar_t kProductName[] = L"Pivora";
constexpr char kExeName[] = "PivoraVm.exe";

constexpr char kMutexNamespace[] = "Global\\";
constexpr char kMutexGuid[] = "{F13A2031-62F9-4582-87DE-74C9E35B0444}";

// Open until process exit: while it is, later instances get
// ERROR_ALREADY_EXISTS.
win::UniqueHandle g_instance_mutex;

// Yields <component directory>\logs\OskvarVm.log; the last name has no dot, so replace_extension
// appends. The product context must be initialised first.
std::filesystem::path LogFilePath() {
  std::filesystem::path path(
      MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false));
  path /= L"logs";
  path /= L"OskvarVm";
  path.replace_extension(L".log");
  return path;
}

// Runs after the IPC set-up, since OnProcessCrash sends its notice over the bus.
void InitCrashReporting() {
  CrashReportInfo info;
  info.component_type_ = kComponentOskvarVm;
  info.agent_flag1_ = 0;
  info.crash_callback_ = &OnProcessCrash;
  info.agent_flag2_ = 1;
  info.main_version_ = MultiInst::Instance()->GetMainVersion();
  info.build_version_ = GetComponentVersionString(kComponentOskvarVm);
  info.app_name_ = GetComponentName(kComponentOskvarVm);
  InitCrashReport(info);
}

}  // namespace

BootResult Boot() {
  const LogAdapter& log = LogAdapter::Instance();
  BootResult result;
  bool log_ready = false;
  try {
    MultiInst::Instance()->Init(kProductName, kComponentPivora);

    const std::filesystem::path log_file = LogFilePath();
    // Without the directory the log stays on the logging library's default
    // console logger.
    if (base::directory::EnsureDirectory(log_file.parent_path().wstring())) {
      InitLogger(log_file.c_str());
      // Set only once InitLogger has returned: if it throws, the handler below writes to the
      // debugger output instead.
      log_ready = true;
    }

    // Checked before any IPC step, so a second instance returns with both flags false and never
    // joins the bus.
    if (CheckAppInstance(kExeName)) {
      log.Log(LogLevel::kError, "singleton check failed!");
      return result;
    }
    // Responders first, so that no query finds its id missing.
    if (!ipc::responser_register::RegisterAll()) {
      log.Log(LogLevel::kError, "failed to initialize ipc");
      return result;
    }
    ipc::IpcManager::Instance()->Initialize(kClientTypeOskvarVm);
    result.ipc_initialized_ = true;

    param::InitReport();
    InitCrashReporting();
    ApplyGpuPreference();
    result.booted_ = true;
  } catch (const std::exception& e) {
    // ipc_initialized_ keeps its value: a throw in a later step does not undo the IPC set-up,
    // which the caller must still close.
    result.booted_ = false;
    const std::string text = xfmt::format("[boot] failed to boot OskvarVm {} {}: {}", log_ready,
                                          result.ipc_initialized_, e.what());
    if (log_ready) {
      log.Log(LogLevel::kError, "{}", text);
    } else {
      OutputDebugStringA(text.c_str());
    }
  }
  return result;
}

bool CheckAppInstance(const std::string& exe_name) {
  const std::string name = xfmt::format("{}{}{}", kMutexNamespace, kMutexGuid, exe_name);
  win::UniqueHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
  // CreateMutexA also returns a valid handle when the mutex exists, and only the last error tells
  // the cases apart. It is read before the log call, which could overwrite it.
  const DWORD code = GetLastError();
  LogAdapter::Instance().Log(LogLevel::kInfo, "CheckAppInstance CreateMutex code {}, handle {}",
                             static_cast<uint32_t>(code), mutex.IsValid());
  // Without a handle (any other failure) this is not taken as a second
  // instance: start-up goes on without holding the mutex.
  if (mutex && code == ERROR_ALREADY_EXISTS) return true;
  // The move keeps the handle open past the return; in the already-exists case the local handle is
  // closed instead.
  if (mutex) g_instance_mutex = std::move(mutex);
  return false;
}

void ApplyGpuPreference() {
  const LogAdapter& log = LogAdapter::Instance();
  const std::wstring settings = MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
  const uint32_t disable =
      base::reg::GetDWordValue(HKEY_LOCAL_MACHINE, settings, L"DisableGpuPreferences", 0);
  const uint32_t soft_driver_bug =
      base::reg::GetDWordValue(HKEY_LOCAL_MACHINE, settings, L"OpenglSoftDriverBug", 0);
  const std::wstring exe = base::process::GetCurrentExeFullPath();
  // Both values are needed: DisableGpuPreferences 1 with OpenglSoftDriverBug 0 still requests the
  // fast GPU.
  if (disable != 0 && soft_driver_bug == 1) {
    NvOptimusEnablement = 0;
    AmdPowerXpressRequestHighPerformance = 0;
    graphics::DeleteGpuPreference(exe);
    log.Log(LogLevel::kInfo, "high performance gpu disabled by config");
    return;
  }
  const bool set = graphics::SetHighPerformanceGpuPreference(exe);
  log.Log(LogLevel::kInfo, "trying to set high performance gpu. result = {}", set);
}
