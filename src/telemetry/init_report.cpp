#include "telemetry/init_report.h"

#include "lumet_sdk/lumet_client.h"
#include "report/reporter.h"
#include "telemetry/lumet_config.h"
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
}

}  // namespace param
