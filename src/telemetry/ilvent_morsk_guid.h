#pragma once

#include <string>

#include "lumet_sdk/lumet_client.h"

namespace param {

// Assigns the device-id getters "A3", "i36", "guid", "morsk40" and
// "morsk32". Their values are device identifiers: they go only to the
// telemetry SDK.
void InitIlventMorskGuid(CommonParamGetters& getters);

// The device-id SDK's id, kept for the process once it is not empty; while
// the SDK gives nothing each call asks it again. Any thread.
std::string GetCachedI36();

}  // namespace param
