// Runs the telemetry start-up in a fresh process, whose once-only start of
// the probe thread and whose device-id caches are process-wide. Steps, in
// order:
//   init-report         param::InitReport
//   wait-state <ms>     waits until "HyperVState" and "VtState" are both
//                       stored, or the time is up; prints
//                       {"hyperv":n|null,"vt":n|null,"ms":<since the first init-report>}
//   delete-state        removes both values
//   sleep <ms>
//   i36                 prints {"i36":"..."} for one param::GetCachedI36 call
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "telemetry/ilvent_morsk_guid.h"
#include "telemetry/init_report.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring SettingsRoot() {
  return MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
}

nlohmann::json State(const wchar_t* name) {
  if (!base::reg::IsExist(HKEY_LOCAL_MACHINE, SettingsRoot(), name)) return nullptr;
  return static_cast<int64_t>(base::reg::GetValue(HKEY_LOCAL_MACHINE, SettingsRoot(), name, 0));
}

void Print(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  MultiInst::Instance()->Init(L"Pivora", kComponentPivora);
  std::optional<Clock::time_point> started;
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    if (step == L"init-report") {
      if (!started) started = Clock::now();
      param::InitReport();
    } else if (step == L"wait-state" && i + 1 < argc) {
      const auto until =
          Clock::now() + std::chrono::milliseconds(std::wcstoul(argv[++i], nullptr, 10));
      while ((State(L"HyperVState").is_null() || State(L"VtState").is_null()) &&
             Clock::now() < until) {
        Sleep(10);
      }
      const auto ms =
          started ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started)
                        .count()
                  : 0;
      Print({{"hyperv", State(L"HyperVState")}, {"vt", State(L"VtState")}, {"ms", ms}});
    } else if (step == L"delete-state") {
      base::reg::DeleteValue(HKEY_LOCAL_MACHINE, SettingsRoot(), L"HyperVState", false);
      base::reg::DeleteValue(HKEY_LOCAL_MACHINE, SettingsRoot(), L"VtState", false);
    } else if (step == L"sleep" && i + 1 < argc) {
      Sleep(static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)));
    } else if (step == L"i36") {
      Print({{"i36", param::GetCachedI36()}});
    } else {
      return 2;
    }
  }
  return 0;
}
