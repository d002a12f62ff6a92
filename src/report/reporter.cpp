/*
 * Routes telemetry events to the Lumet SDK. Init sets up the SDK and a one-thread pool, then
 * records the calling thread's id, which Report uses both as a ready flag and to choose a path.
 * Calls from that thread go through the pool and ReportOnWorker; others go straight to SendReport,
 * which logs in debug mode and then sends.
 */
#include "report/reporter.h"

#include <windows.h>

#include "common/log/adapted_log.h"
#include "common/win/com_scope.h"
#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "report/params_to_json.h"

namespace oskvar_report {

namespace {

constexpr Lumet::RequestPriority kPriority = Lumet::kPriorityNormal;

}  // namespace

Reporter& Reporter::Instance() {
  static Reporter instance;
  return instance;
}

void Reporter::Init(const LumetConfig& config, const CommonParams& params,
                    const CommonParamGetters& getters) {
  LumetClient::InitSDK(config);
  LumetClient::set_common_params(params);
  LumetClient::set_common_param_getters(getters);
  pool_ = std::make_unique<ThreadPool>(1, std::string());
  // Stored last: a non-zero id lets other threads report, so the SDK must be set up by then.
  init_thread_id_ = GetCurrentThreadId();
}

void Reporter::Report(const std::string& event, const ReportParams& params, bool /*flag*/) {
  const uint32_t init_thread = init_thread_id_;
  if (init_thread == 0) return;
  if (GetCurrentThreadId() == init_thread && pool_) {
    // Event and params are captured by copy, since the caller's references may be gone when the
    // worker runs.
    pool_->Post([this, event, params] { ReportOnWorker(event, params, kPriority); });
    return;
  }
  SendReport(event, params, kPriority);
}

void Reporter::SendReport(const std::string& event, const ReportParams& params,
                          Lumet::RequestPriority priority) {
  DebugLogReport(event, params);
  LumetClient::Report(event, params, priority, std::string());
}

void Reporter::DebugLogReport(const std::string& event, const ReportParams& params) {
  static const bool debug_mode = MultiInst::Instance()->GetLumetDebugMode();
  if (!debug_mode) return;
  ReportParams shown = params;
  for (auto& [name, value] : shown) {
    value = base::gstring::ToUtf8(base::gstring::FromUtf8(value));
  }
  // Parameters that cannot be serialised show as UNKNOWN, so the event name is still logged.
  const std::string line =
      "[LumetReportLog][Event]" + event + ", [Param]" + ParamsToJson(shown).value_or("UNKNOWN");
  OutputDebugStringW(base::gstring::FromUtf8(line).c_str());
  WriteToLogImpl(line);
}

void Reporter::ReportOnWorker(const std::string& event, const ReportParams& params,
                              Lumet::RequestPriority priority) {
  // CoInitialize's apartment; a report whose COM start fails is dropped.
  const win::ComScope com(COINIT_APARTMENTTHREADED);
  if (!com.Succeeded()) return;
  SendReport(event, params, priority);
}

// The move leaves pool_ null, which is what sends later init-thread reports down the direct path.
std::unique_ptr<ThreadPool> Reporter::TakePool() { return std::move(pool_); }

}  // namespace oskvar_report
