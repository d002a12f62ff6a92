#pragma once

#include "lumet_sdk/lumet_client.h"

namespace param {

// Writes the app key, the debug flag and the SDK's data directory into a
// record that already holds the SDK's other values.
void FillLumetConfig(LumetConfig& config);

}  // namespace param
