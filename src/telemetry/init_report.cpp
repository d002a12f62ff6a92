/*
 * Gathers the configuration, the fixed parameters and the getters, hands them to the reporter
 * together, and then starts the probe thread.
 */
#include "telemetry/init_report.h"

#include "common/detached_thread_once.h"
#include "lumet_sdk/lumet_client.h"
#include "report/reporter.h"
#include "telemetry/lumet_config.h"
#include "telemetry/startup_probes.h"
#include "telemetry/static_params.h"
#include "telemetry/volatile_params.h"

namespace param {

void InitReport() {
  LumetConfig config;
  FillLumetConfig(config);
  CommonParams params;
  InitStaticParams(params);
  CommonParamGetters getters;
  InitVolatileParams(getters);
  oskvar_report::Reporter::Instance().Init(config, params, getters);
  // Static, so that repeated calls share one guard and a running probe thread is not joined by a
  // second.
  static DetachedThreadOnce probe_thread;
  probe_thread.Start(RunStartupProbes);
}

}  // namespace param
