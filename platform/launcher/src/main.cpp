// PivoraLauncher.exe: the launcher's stand-in; see UsageText() for what it does.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host_process.h"
#include "json_lines.h"
#include "launcher_bus.h"
#include "msgbus/transport.h"
#include "options.h"
#include "step_runner.h"
#include "winutil/module.h"
#include "winutil/text.h"

namespace {

using launcher::JsonLines;

constexpr int kExitOk = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStartFailed = 3;

std::wstring DefaultHostPath() {
  const std::wstring path = winutil::ModuleFileName(nullptr);
  // Without a separator find_last_of() gives npos, and npos + 1 wraps to 0, which leaves the bare
  // file name.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"PivoraVm.exe";
}

int Run(const launcher::Options& options) {
  // Has to come before the host starts, as the host gets a copy of this process's environment at
  // that moment; a later change would not reach it.
  if (options.bus_namespace) {
    SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", options.bus_namespace->c_str());
  }
  // "serving" tells what the options ask for: the bus starts only afterwards, and an error line
  // follows if that fails.
  JsonLines::Instance().Print(
      {{"event", "ready"},
       {"pid", GetCurrentProcessId()},
       {"serving", options.serve},
       {"host_pipe", winutil::WideToUtf8(ipc::PipeNameOf(ipc::ClientType::kOskvarVm))}});

  std::unique_ptr<launcher::LauncherBus> bus;
  // The bus is up before the host starts, so that the host's start-up query finds someone to
  // answer it.
  if (options.serve) {
    bus = std::make_unique<launcher::LauncherBus>(options.sync_reply, options.sync_delay_ms);
    if (!bus->Serve()) return kExitStartFailed;
  }
  std::unique_ptr<launcher::HostProcess> host;
  if (!options.no_host) {
    const std::wstring path = options.host_path.empty() ? DefaultHostPath() : options.host_path;
    const std::wstring command_line =
        launcher::HostCommandLine(options, path, GetCurrentProcessId());
    std::string error;
    host = launcher::HostProcess::Start(path, command_line, &error);
    if (!host) {
      JsonLines::Instance().Error(error);
      return kExitStartFailed;
    }
    JsonLines::Instance().Print({{"event", "host_started"},
                                 {"pid", host->Pid()},
                                 {"command_line", winutil::WideToUtf8(command_line)}});
  }
  // Either pointer is null when its part was left out (--no-host, --no-serve). The runner only
  // borrows them; declared last, it is destroyed first.
  launcher::StepRunner runner(options.query_timeout_ms, host.get(), bus.get());
  const int failures = runner.Run(options.steps);
  JsonLines::Instance().Print({{"event", "done"}, {"ok", failures == 0}, {"failures", failures}});
  return failures == 0 ? kExitOk : kExitStepFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  std::string error;
  const auto options = launcher::ParseOptions(args, &error);
  if (!options) {
    JsonLines::Instance().Error(error);
    return kExitUsage;
  }
  // Reached only when the whole command line parsed, so --help next to a bad option still ends
  // with code 2. JsonLines has not been created yet, so stdout is still in the C runtime's initial
  // mode.
  if (options->help) {
    std::fputs(launcher::UsageText(), stdout);
    std::fflush(stdout);
    return kExitOk;
  }
  return Run(*options);
}
