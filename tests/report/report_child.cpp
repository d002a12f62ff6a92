// Second process for the Reporter tests: the Reporter is process-wide and
// caches its debug flag, so each scenario gets a fresh process. Prints
// "key=value" lines for the test to check.
//   report_child sequence <spool dir>
//   report_child debug <spool dir>      (PIVORA_REG_ROOT names the settings key)
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <thread>

#include "corelib/cclog.h"
#include "corelib/gstring.h"
#include "corelib/reg.h"
#include "lumet_sdk/lumet_diagnostics.h"
#include "report/reporter.h"

namespace {

using oskvar_report::Reporter;

void Print(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

uint64_t SdkCalls() {
  const auto stats = lumet::GetSpoolStats();
  return stats.reported + stats.dropped;
}

// Getters run on the thread that sends a report: they show which thread
// that was and its COM apartment.
std::string ApartmentOfThisThread() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (hr == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(hr)) return "error";
  if (type == APTTYPE_STA || type == APTTYPE_MAINSTA) return "sta";
  return "other";
}

void Init(const char* spool_dir) {
  LumetConfig config;
  config.app_key = "test";
  config.data_dir = spool_dir;
  config.flush_interval_ms = 0;
  CommonParamGetters getters = {
      {"apartment", ApartmentOfThisThread},
      {"thread", [] { return std::to_string(GetCurrentThreadId()); }},
  };
  Reporter::Instance().Init(config, {{"common", "1"}}, getters);
}

void TearDown() {
  Reporter::Instance().TakePool().reset();
  LumetClient::UninitSDK();
}

void Sequence(const char* spool_dir) {
  auto& reporter = Reporter::Instance();
  reporter.Report("before_init", {{"k", "v"}});
  Print("sdk_calls_before_init", std::to_string(SdkCalls()));

  Init(spool_dir);
  Print("main_thread", std::to_string(GetCurrentThreadId()));
  std::thread([&] {
    reporter.Report("from_other", {{"n", "1"}});
    Print("reported_when_other_returned", std::to_string(lumet::GetSpoolStats().reported));
    Print("other_thread", std::to_string(GetCurrentThreadId()));
  }).join();

  // A job whose COM start fails is dropped.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    reporter.ReportOnWorker("com_refused", {}, Lumet::kPriorityNormal);
    CoUninitialize();
  }).join();

  for (int i = 0; i < 20; ++i) reporter.Report("main", {{"i", std::to_string(i)}});
  reporter.Report("last_before_teardown", {});
  TearDown();
  const uint64_t dropped = lumet::GetSpoolStats().dropped;
  reporter.Report("after_uninit", {});
  Print("dropped_by_report_after_uninit", std::to_string(lumet::GetSpoolStats().dropped - dropped));
}

void Debug(const char* spool_dir) {
  auto& reporter = Reporter::Instance();
  Print("cclog", base::gstring::ToUtf8(oskvar::cclog::instance().file_path()));
  Init(spool_dir);
  // Sent at once on its thread: the debug flag is read and cached here.
  std::thread([&] { reporter.Report("tyvo_report", {{"code", "5"}, {"reports", "x"}}); }).join();

  // Cached: clearing the setting now changes nothing for this process.
  wchar_t root[512];
  const DWORD n = GetEnvironmentVariableW(L"PIVORA_REG_ROOT", root, 512);
  Print("flag_cleared",
        n > 0 && base::reg::SetDWordValue(HKEY_LOCAL_MACHINE, root, L"LumetDebugMode", 0)
            ? "true"
            : "false");

  reporter.Report("no_params", {});
  reporter.Report("utf8", {{"k", "\xC3\xBC\xFF"}});
  TearDown();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc != 3) return 2;
  if (mode == "sequence") {
    Sequence(argv[2]);
  } else if (mode == "debug") {
    Debug(argv[2]);
  } else {
    return 2;
  }
  return 0;
}
