#pragma once

#include "lumet_sdk/lumet_client.h"

namespace param {

// Assigns the common parameters whose values stay fixed for the life of the
// process, replacing values already stored under their keys.
void InitStaticParams(CommonParams& params);

}  // namespace param
