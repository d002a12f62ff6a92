#include "app/boot.h"

#include <windows.h>

#include <exception>
#include <filesystem>
#include <string>

#include "app/app_instance.h"
#include "app/component_names.h"
#include "app/gpu_preference.h"
#include "app/ipc_ids.h"
#include "app/process_crash.h"
#include "common/xfmt.h"
#include "corelib/directory.h"
#include "corelib/multi_inst.h"
#include "ipc/responser_register.h"
#include "log/init_logger.h"
#include "log/log_adapter.h"
#include "msgbus/ipc_manager.h"
#include "telemetry/crash_report.h"
#include "telemetry/crash_report_info.h"
#include "telemetry/init_report.h"

namespace {

constexpr wchar_t kProductName[] = L"Pivora";
constexpr char kExeName[] = "PivoraVm.exe";

std::filesystem::path LogFilePath() {
  std::filesystem::path path(
      MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false));
  path /= L"logs";
  path /= L"OskvarVm";
  path.replace_extension(L".log");
  return path;
}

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
      log_ready = true;
    }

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
