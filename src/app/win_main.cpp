// PivoraVm.exe: the VM host process. The launcher starts it; it lives as
// long as the launcher or until the Windows session ends.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/boot.h"
#include "app/launch_options.h"
#include "app/launcher_link.h"
#include "app/plugins.h"
#include "app/window_thread.h"
#include "log/log_adapter.h"
#include "loop/main_loop_context.h"
#include "lumet_sdk/lumet_client.h"
#include "msgbus/ipc_manager.h"
#include "report/reporter.h"
#include "vm/tyvo_function_table.h"
#include "vm/tyvo_loader.h"

namespace {

// The process's only exit codes.
constexpr int kExitCodeOk = 0;
constexpr int kExitCodeStartupFailure = 1;

constexpr int32_t kTyvoLoggerLevel = 3;

void RegisterTyvoCallbacks() {
  const LogAdapter& log = LogAdapter::Instance();
  ovm::TyvoFunctionTable& tyvo = ovm::GetTyvoFunctionTable();
  if (tyvo.TyvoRegisterLogFn(&ovm::OnTyvoLog) != 0) {
    log.Log(LogLevel::kDebug, "tyvo register log failed");
  }
  if (tyvo.TyvoRegisterReportFn(&ovm::OnTyvoReport) != 0) {
    log.Log(LogLevel::kDebug, "tyvo register report failed");
  }
  tyvo.TyvoSetLoggerLevel(kTyvoLoggerLevel);
}

// The plug-in is usable only with all of init, init_with_port and report
// (init and report are never called); stop is optional.
bool IsComplete(const GlBridgeServerPlugin& plugin) {
  return plugin.module_ != nullptr && plugin.init_ != nullptr &&
         plugin.init_with_port_ != nullptr && plugin.report_ != nullptr;
}

// From a successful boot to the end of the main loop: the exit code.
int RunHost() {
  const LogAdapter& log = LogAdapter::Instance();
  const LaunchOptions options = ParseLaunchOptions();
  const std::wstring& dir = options.working_directory_;
  log.Log(LogLevel::kInfo, L"Current working directory: {}", dir);

  if (!ovm::LoadTyvo(dir.c_str())) return kExitCodeStartupFailure;
  RegisterTyvoCallbacks();

  LoadPlugins(dir.c_str());
  const GlBridgeServerPlugin plugin = LoadGlBridgeServer(dir.c_str());
  if (!IsComplete(plugin)) {
    log.Log(LogLevel::kError, "Failed to load glbridge_server.dll.");
    return kExitCodeStartupFailure;
  }
  if (!plugin.init_with_port_(options.glbridge_port_)) {
    log.Log(LogLevel::kError, "GlBridgeServer init on port {} failed!", options.glbridge_port_);
    return kExitCodeStartupFailure;
  }
  log.Log(LogLevel::kInfo, "GlBridgeServer init on port {} succeeded!", options.glbridge_port_);

  if (!SyncOskvarVmIpc()) return kExitCodeStartupFailure;

  std::atomic<bool> main_loop_started{false};
  g_launcher_process.Reset(OpenProcess(SYNCHRONIZE, FALSE, options.oskvar_pid_));
  if (!g_launcher_process) {
    // Without the handle only the end of the Windows session ends the program.
    log.Log(LogLevel::kError, L"Failed to get oskvar pid: pid={}, err={}", options.oskvar_pid_,
            GetLastError());
  }

  std::thread window_thread(&RunMessageWindow, std::ref(main_loop_started));
  ovm::loop::g_main_loop.RunInLoop(
      [&main_loop_started] { NotifyMainLoopStarted(main_loop_started); });
  ovm::loop::g_main_loop.Run();
  window_thread.join();

  g_launcher_process.Reset();
  if (plugin.stop_ != nullptr) plugin.stop_();
  log.Log(LogLevel::kInfo, "Exiting OskvarVm...");
  return kExitCodeOk;
}

// The reporter's worker sends what is still queued before the SDK stops.
void TearDownTelemetry() {
  std::unique_ptr<ThreadPool> pool = oskvar_report::Reporter::Instance().TakePool();
  pool.reset();
  LumetClient::UninitSDK();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const BootResult boot = Boot();
  int exit_code = kExitCodeStartupFailure;
  if (boot.booted_) {
    exit_code = RunHost();
    TearDownTelemetry();
  } else {
    LogAdapter::Instance().Log(LogLevel::kError, "Failed to boot OskvarVm");
  }
  if (boot.ipc_initialized_) {
    // A query that arrived while start-up failed waits for a main loop that
    // will never run; release it, or UnInitialize would wait for it forever.
    ovm::loop::g_main_loop.Abandon();
    ipc::IpcManager::Instance()->UnInitialize();
  }
  return exit_code;
}
