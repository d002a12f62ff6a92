#pragma once

#include <string>

#include "corelib/multi_inst.h"

namespace param {

// The stored OAID of `type`, decoded with the device GUID as key: empty when
// none is stored (the GUID is then not asked for), when there is no device
// GUID (nothing is decoded then), or when it does not decode. The value is a
// device identifier: it goes only to the telemetry SDK.
std::string DecodeOaid(constants::OaidTypeConst type);

}  // namespace param
