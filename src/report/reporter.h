#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "lumet_sdk/lumet_client.h"
#include "report/report_params.h"
#include "report/thread_pool.h"

namespace oskvar_report {

// Process-wide front end of the telemetry SDK. Reports made on the thread
// that ran Init are queued to one worker, so that thread never waits for the
// SDK; reports from other threads are sent at once on their own thread.
// Reports before Init are dropped.
class Reporter {
 public:
  static Reporter& Instance();

  // Once, on the main thread during boot.
  void Init(const LumetConfig& config, const CommonParams& params,
            const CommonParamGetters& getters);

  // Any thread. `flag` has no effect.
  void Report(const std::string& event, const ReportParams& params, bool flag = false);

  // Sends one report on the calling thread.
  void SendReport(const std::string& event, const ReportParams& params,
                  Lumet::RequestPriority priority);

  // In the SDK's debug mode: the report to the debugger output and to cclog.
  void DebugLogReport(const std::string& event, const ReportParams& params);

  // Body of a queued report: on the worker, with COM initialised around it.
  void ReportOnWorker(const std::string& event, const ReportParams& params,
                      Lumet::RequestPriority priority);

  // Tear-down, on the init thread: the pool leaves the Reporter; destroying
  // it sends what is queued. Later reports are sent on the calling thread.
  std::unique_ptr<ThreadPool> TakePool();

  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

 private:
  Reporter() = default;
  ~Reporter() = default;

  std::atomic<uint32_t> init_thread_id_{0};
  // Written and used only on the init thread, so it needs no lock.
  std::unique_ptr<ThreadPool> pool_;
};

}  // namespace oskvar_report
