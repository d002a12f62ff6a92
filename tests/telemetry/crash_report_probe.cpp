// Sets crash reporting up in a fresh process: the agent and what it was told
// are process-wide and never reset. Runs its steps in order and prints one
// JSON line per result:
//   report <spool dir>  InitCrashReport, the reporter sending to the SDK's
//                       spool in <spool dir> (torn down at the end)
//   init                InitCrashAgent                 {"init":<result>}
//   place <file>        copies <file> beside this executable as shell_addon.dll
//   crash               an access violation on this thread
// The boot record carries the flag bytes 0x21 (first) and 0x12 (second), so
// that their places in the agent's record can be told apart; its crash
// callback prints {"callback":<thread id>} and starts the crash follow-up.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <nlohmann/json.hpp>

#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "lumet_sdk/lumet_client.h"
#include "report/reporter.h"
#include "telemetry/crash_agent.h"
#include "telemetry/crash_follow_up.h"
#include "telemetry/crash_report.h"
#include "winutil/module.h"

namespace {

void Print(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

void OnCrash() {
  Print({{"callback", GetCurrentThreadId()}});
  ReportProcessCrashEvent(L"PivoraVm");
}

CrashReportInfo BootRecord() {
  CrashReportInfo info;
  info.component_type_ = kComponentOskvarVm;
  info.agent_flag1_ = 0x21;
  info.crash_callback_ = &OnCrash;
  info.agent_flag2_ = 0x12;
  info.main_version_ = MultiInst::Instance()->GetMainVersion();
  info.build_version_ =
      base::gstring::ToUtf8(MultiInst::Instance()->GetComponentVersion(kComponentPivora));
  info.app_name_ = L"PivoraVm";
  return info;
}

void InitReporter(const wchar_t* spool_dir) {
  LumetConfig config;
  config.app_key = "probe";
  config.data_dir = base::gstring::ToUtf8(spool_dir);
  config.flush_interval_ms = 0;
  oskvar_report::Reporter::Instance().Init(config, {}, {});
}

[[noreturn]] void CrashHere() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  __builtin_unreachable();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool reporting = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    if (step == L"report" && i + 1 < argc) {
      InitReporter(argv[++i]);
      reporting = true;
      InitCrashReport(BootRecord());
    } else if (step == L"init") {
      Print({{"init", InitCrashAgent(BootRecord())}});
    } else if (step == L"place" && i + 1 < argc) {
      std::wstring target = winutil::ModuleFileName(nullptr);
      target = target.substr(0, target.rfind(L'\\')) + L"\\shell_addon.dll";
      if (!CopyFileW(argv[++i], target.c_str(), FALSE)) return 3;
    } else if (step == L"crash") {
      CrashHere();
    } else {
      return 2;
    }
  }
  if (reporting) {
    oskvar_report::Reporter::Instance().TakePool().reset();
    LumetClient::UninitSDK();
  }
  return 0;
}
