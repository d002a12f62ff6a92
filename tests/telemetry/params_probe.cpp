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
//   wait-ready <ms>     waits until the graphics detector has its OpenGL
//                       information; prints {"ready":bool,"ms":<as above>}
//   hammer <threads> <ms>
//                       that many threads call every getter of a fresh
//                       getter map, round after round, for that long; prints
//                       {"calls":n,"max_ms":<longest call>,"values":{key:[distinct values]}}
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "graphics/graphic_info_detector.h"
#include "lumet_sdk/lumet_client.h"
#include "telemetry/ilvent_morsk_guid.h"
#include "telemetry/init_report.h"
#include "telemetry/volatile_params.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring SettingsRoot() {
  return MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
}

nlohmann::json State(const wchar_t* name) {
  if (!base::reg::IsExist(HKEY_LOCAL_MACHINE, SettingsRoot(), name)) return nullptr;
  return static_cast<int64_t>(base::reg::GetValue(HKEY_LOCAL_MACHINE, SettingsRoot(), name, 0));
}

int64_t MsSince(const std::optional<Clock::time_point>& start) {
  if (!start) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start).count();
}

// Every getter from several threads at once; a getter that throws ends the
// process.
nlohmann::json Hammer(unsigned threads, std::chrono::milliseconds length) {
  CommonParamGetters getters;
  param::InitVolatileParams(getters);
  std::mutex mutex;
  std::map<std::string, std::set<std::string>> values;  // guarded by mutex
  std::atomic<uint64_t> calls{0};
  std::atomic<int64_t> max_us{0};
  const auto until = Clock::now() + length;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::map<std::string, std::set<std::string>> seen;
      while (Clock::now() < until) {
        for (const auto& [key, getter] : getters) {
          const auto start = Clock::now();
          std::string value = getter();
          const auto us =
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
          int64_t longest = max_us.load();
          while (us > longest && !max_us.compare_exchange_weak(longest, us)) {
          }
          seen[key].insert(std::move(value));
          ++calls;
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& [key, texts] : seen) values[key].merge(texts);
    });
  }
  for (auto& worker : workers) worker.join();
  nlohmann::json shown = nlohmann::json::object();
  for (const auto& [key, texts] : values) shown[key] = texts;
  return {{"calls", calls.load()}, {"max_ms", max_us.load() / 1000}, {"values", shown}};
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
    } else if (step == L"wait-ready" && i + 1 < argc) {
      const bool ready = graphics::GraphicInfoDetector::Instance().WaitForReady(
          std::chrono::milliseconds(std::wcstoul(argv[++i], nullptr, 10)));
      Print({{"ready", ready}, {"ms", MsSince(started)}});
    } else if (step == L"hammer" && i + 2 < argc) {
      const unsigned threads = std::wcstoul(argv[++i], nullptr, 10);
      Print(Hammer(threads, std::chrono::milliseconds(std::wcstoul(argv[++i], nullptr, 10))));
    } else if (step == L"i36") {
      Print({{"i36", param::GetCachedI36()}});
    } else {
      return 2;
    }
  }
  return 0;
}
