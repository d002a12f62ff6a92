// telemetry_bench.exe: figures of the telemetry parameters, each beside a
// baseline measured in the same run, in a private product (its own
// component directory, data and registry roots).
//   startup  what each static parameter's source costs, and the whole fill
//            of the 27 keys against the sum of its sources read directly
//   report   one report with all 44 getters on a thread set up like the
//            reporter's worker, against the 44 getters called directly once;
//            first while the start-up probe thread runs the assistant's
//            OpenGL check (it is beside this program), then after it
// Arguments pick the parts; none runs both. Figures are printed as
//   FIGURE <name> <value> <unit> <baseline name> <baseline value>
// (tab-separated); the breakdown as plain lines.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/probes/cpu_info.h"
#include "common/probes/device_perf_tier.h"
#include "common/probes/locale.h"
#include "common/probes/monitor_refresh_rate.h"
#include "common/probes/physical_memory.h"
#include "common/probes/power_status.h"
#include "common/probes/shop_view.h"
#include "common/device_guid.h"
#include "common/win/com_scope.h"
#include "corelib/crypto.h"
#include "corelib/gstring.h"
#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "graphics/graphic_info_detector.h"
#include "graphics/opengl_demo_check.h"
#include "lumet_sdk/lumet_client.h"
#include "report/reporter.h"
#include "telemetry/init_report.h"
#include "telemetry/oaid.h"
#include "telemetry/static_params.h"
#include "telemetry/volatile_params.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "figure_line.h"
#include "wanted.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace hw = base::hardware_detect;

// Calls timed after the first one, which is kept apart; the median is then entry 12 of the 25
// sorted times.
constexpr int kSourceRounds = 25;
constexpr int kReportRounds = 300;

double UsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's series in round order. The index is q
// times the count, rounded down and held to the last entry: for 300 values, 0.5 gives entry 150,
// the upper of the two middle ones, and 1.0 gives 300, cut to 299, the maximum. An empty series
// gives 0.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(q * values.size()));
  return values[index];
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

struct CallTimes {
  double first_us;
  double median_us;  // of the calls after the first
};

// Makes 26 calls in all. The first is timed by itself, so one-time work such as loading or filling
// a cache shows there and stays out of the median.
CallTimes TimeCalls(const std::function<void()>& call) {
  auto start = Clock::now();
  call();
  const double first = UsSince(start);
  std::vector<double> us;
  for (int i = 0; i < kSourceRounds; ++i) {
    start = Clock::now();
    call();
    us.push_back(UsSince(start));
  }
  return {first, Median(us)};
}

// The first call still happens but its time is discarded, so this is the cost once warmed up.
double TimeCall(const std::function<void()>& call) { return TimeCalls(call).median_us; }

// Times each source by itself, then the call that fills all the static parameters, and sets the
// median of the fill against the sum of the sources' medians. The sources have to come first: a
// fill before them would already have made their first calls.
void RunStartup() {
  std::printf(
      "static parameters: us of the first call of each source in this process, and "
      "the median of %d more\n",
      kSourceRounds);
  struct Source {
    // The label printed for the source. It names two keys where one call supplies both, so that
    // call enters the sum once.
    const char* keys;
    std::function<void()> call;
  };
  // Takes the results of the sources. The lambdas hold it by reference, so it has to outlive the
  // list below.
  std::string sink;
  const std::vector<Source> sources = {
      {"architecture", [&] { sink = hw::GetArchitectureStr(false); }},
      {"architecture_machine", [&] { sink = hw::GetArchitectureStr(true); }},
      {"cpu_core_number", [&] { sink = std::to_string(std::thread::hardware_concurrency()); }},
      {"logic_cpu_core_number", [&] { sink = std::to_string(hw::GetLogicalCpuCount()); }},
      {"windows_manufacturer", [&] { sink = hw::GetWindowsManufacturer(); }},
      {"locale", [&] { sink = base::gstring::ToUtf8(param::GetLocaleName()); }},
      {"system_version", [&] { sink = hw::OsVersion(); }},
      {"physical_memory", [&] { sink = param::GetPhysicalMemoryGiB(); }},
      {"device_perf_tier", [&] { sink = param::GetDevicePerfTier(); }},
      {"install_source",
       [&] { sink = base::gstring::ToUtf8(MultiInst::Instance()->GetInstallSource()); }},
      {"from_source", [&] { sink = MultiInst::Instance()->GetFromSource(); }},
      {"monitor_refresh_rate", [&] { sink = param::GetMonitorRefreshRate(); }},
      {"cpu_vendor, cpu_model",
       [&] {
         std::string vendor;
         param::GetCpuInfo(vendor, sink);
       }},
      {"laptop, ac_status",
       [&] {
         param::PowerStatus power;
         power.Update();
       }},
      {"opengl_demo_enable", [&] { sink = std::to_string(graphics::GetOpenglDemoResult()); }},
      {"image_type", [&] { sink = std::to_string(MultiInst::Instance()->GetImageType()); }},
      {"win_oaid (stored)", [&] { sink = param::DecodeOaid(constants::kOaidWin); }},
      {"mobile_oaid (none)", [&] { sink = param::DecodeOaid(constants::kOaidMobile); }},
      {"pc_oaid (none)", [&] { sink = param::DecodeOaid(constants::kOaidPc); }},
      {"pc_old_oaid (none)", [&] { sink = param::DecodeOaid(constants::kOaidPcOld); }},
      {"store_type", [&] { sink.assign(1, param::HasShopViewDll() ? '1' : '0'); }},
  };
  double first_sum = 0;
  double sum = 0;
  for (const Source& source : sources) {
    const CallTimes times = TimeCalls(source.call);
    first_sum += times.first_us;
    sum += times.median_us;
    std::printf("  %-28s first %10.1f us  then %8.1f us\n", source.keys, times.first_us,
                times.median_us);
  }
  std::printf("  %-28s first %10.1f us  then %8.1f us\n", "sum of the sources", first_sum, sum);
  // Each call fills a new CommonParams, so building and destroying that object is part of the
  // figure.
  const double fill = TimeCall([] {
    CommonParams params;
    param::InitStaticParams(params);
  });
  std::printf("  %-28s                   then %8.1f us\n", "InitStaticParams (27 keys)", fill);
  bench::PrintFigureLine("static parameters, 27 keys (median)", fill, "us",
                         "their sources read directly", sum);
  // Times filling the map of getters; the lambda calls none of them.
  const double volatile_map = TimeCall([] {
    CommonParamGetters getters;
    param::InitVolatileParams(getters);
  });
  std::printf("  %-28s %10.1f us\n\n", "InitVolatileParams (44 keys)", volatile_map);
}

// Both lists grow by one entry per round, so they have equal length and entry i of each comes from
// the same round.
struct Series {
  std::vector<double> report_us;
  std::vector<double> direct_us;
};

// Rounds that alternate one report with one direct read of every getter, on
// a thread of their own: with COM set up per report as the reporter's worker
// does, or the SDK's call alone.
Series MeasureReports(const CommonParamGetters& getters, int rounds,
                      const std::function<bool()>& go_on, bool with_com = true) {
  Series series;
  // The lambda refers to locals and parameters of this function, which is sound because the thread
  // is joined before the return. go_on is asked before each round, so a round once begun is
  // finished and both of its times are recorded.
  std::thread worker([&] {
    for (int i = 0; i < rounds && go_on(); ++i) {
      auto start = Clock::now();
      if (with_com) {
        oskvar_report::Reporter::Instance().ReportOnWorker("bench_report", {},
                                                           Lumet::kPriorityNormal);
      } else {
        oskvar_report::Reporter::Instance().SendReport("bench_report", {}, Lumet::kPriorityNormal);
      }
      // The time is taken before push_back runs, so growth of the vector is not counted.
      series.report_us.push_back(UsSince(start));
      start = Clock::now();
      // The values are discarded; only the cost of reading them counts. No COM scope is opened
      // here for these reads, even when the report beside them has one.
      for (const auto& [key, getter] : getters) getter();
      series.direct_us.push_back(UsSince(start));
    }
  });
  worker.join();
  return series;
}

// Measures in a fixed order: the first InitReport, reports while the detector is not ready,
// reports after it, reports without COM set-up, and last the single parts of a report. The delay
// has to be in the environment before InitReport, so that it is in place when the check starts.
void RunReport() {
  // The assistant's OpenGL check takes two seconds: the first rounds run
  // beside the start-up probe thread while it waits for it.
  test_support::ScopedEnv slow_check(L"PIVORA_ASSISTANT_OPENGL", L"{\"sleep_ms\":2000}");
  // Timed once, because only the first call in the process is of interest.
  const auto init_start = Clock::now();
  param::InitReport();
  std::printf("InitReport, the first: %.1f us\n", UsSince(init_start));
  CommonParamGetters getters;
  param::InitVolatileParams(getters);
  auto& detector = graphics::GraphicInfoDetector::Instance();

  // A wait of zero only polls, so these rounds end as soon as the detector is ready, or after 300.
  // If it is ready at once, the series stays empty.
  const Series busy = MeasureReports(
      getters, kReportRounds, [&] { return !detector.WaitForReady(std::chrono::milliseconds(0)); });
  // Keeps the steady rounds from overlapping the check. After 15 seconds without success they run
  // all the same, and the line below then prints "no" for the detector.
  const bool ready = detector.WaitForReady(std::chrono::seconds(15));
  const Series steady = MeasureReports(getters, kReportRounds, [] { return true; });

  std::printf(
      "one report with %zu getters: %zu rounds beside the assistant's check, then %zu "
      "(detector ready: %s)\n",
      getters.size(), busy.report_us.size(), steady.report_us.size(), ready ? "yes" : "no");
  // Report and baseline come from the same series, so both saw the same state of the machine.
  bench::PrintFigureLine("report, 44 getters, worker median", Median(steady.report_us), "us",
                         "44 getters called directly, median", Median(steady.direct_us));
  bench::PrintFigureLine("report, 44 getters, worker p99", Quantile(steady.report_us, 0.99), "us",
                         "44 getters called directly, p99", Quantile(steady.direct_us, 0.99));
  const Series without_com = MeasureReports(
      getters, kReportRounds, [] { return true; }, false);
  bench::PrintFigureLine("report, 44 getters, without COM set-up, median",
                         Median(without_com.report_us), "us", "44 getters called directly, median",
                         Median(without_com.direct_us));
  // Without this test an empty series would be printed as a maximum of 0.
  if (!busy.report_us.empty()) {
    bench::PrintFigureLine("report beside the assistant's check, max",
                           Quantile(busy.report_us, 1.0), "us", "44 getters called directly, max",
                           Quantile(busy.direct_us, 1.0));
  }
  // From here on the calls run on the thread that called RunReport, no longer on a worker of their
  // own.
  std::printf("what one report costs, median us over %d calls:\n", kSourceRounds);
  std::printf("  %-36s %10.1f\n", "the SDK's report, on this thread, no COM", TimeCall([] {
                LumetClient::Report("bench_report", {}, Lumet::kPriorityNormal, "");
              }));
  // The scope object is built and destroyed within each call, so entering and leaving COM are
  // timed together.
  std::printf("  %-36s %10.1f\n", "COM set up and released",
              TimeCall([] { const win::ComScope com(COINIT_APARTMENTTHREADED); }));
  // The init-capture refers to the getter in the map, so the function object is not copied.
  for (const auto& [key, getter] : getters) {
    std::printf("  %-36s %10.1f\n", key.c_str(), TimeCall([&getter = getter] { getter(); }));
  }
  // Has to follow the last report, since the measurements above use the SDK.
  LumetClient::UninitSDK();
}

}  // namespace

// Sets up the private product, then runs the chosen parts. The variables have to be set before the
// first question to MultiInst, which reads the environment anew for every answer; a later change
// would leave earlier answers pointing at the real product. The locals are destroyed in reverse
// order, so env goes before the registry key and the directory its variables name.
int main(int argc, char** argv) {
  const test_support::TempDir root(L"telemetry-bench");
  const test_support::ScopedRegKey registry(L"telemetry-bench");
  test_support::ScopedEnv env;
  env.Set(L"PIVORA_ROOT", root.Path());
  env.Set(L"PIVORA_DATA_ROOT", root.File(L"data"));
  env.Set(L"PIVORA_REG_ROOT", registry.Path());
  MultiInst::Instance()->Init(L"Pivora", kComponentPivora);
  // One stored OAID, so that one key pays for its decoding.
  const std::wstring oaid =
      base::gstring::FromUtf8(base::crypto::EncodeXxteaBase64(GetDeviceGuid(), "bench-oaid"));
  // Written under the root that PIVORA_REG_ROOT names, where MultiInst looks for its settings. The
  // size is in bytes and includes the terminating NUL: 10 characters give 22.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, registry.Path().c_str(), L"OaidWin", REG_SZ, oaid.c_str(),
                  static_cast<DWORD>((oaid.size() + 1) * sizeof(wchar_t)));

  // With both parts chosen, startup has to run first: the report part could otherwise make some
  // sources' first calls before they are timed.
  if (bench::Wanted(argc, argv, "startup")) RunStartup();
  if (bench::Wanted(argc, argv, "report")) RunReport();
  return 0;
}
