#pragma once

#include "lumet_sdk/lumet_client.h"

namespace param {

// Assigns the getters of the common parameters whose values may change while
// the process runs; the telemetry SDK calls them on threads of its own
// whenever it needs a current value.
void InitVolatileParams(CommonParamGetters& getters);

}  // namespace param
