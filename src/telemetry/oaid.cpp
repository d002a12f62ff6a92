/*
 * Turns a stored, encrypted identifier into text with the device GUID as key, and gives an empty
 * string when either of them is missing.
 */
#include "telemetry/oaid.h"

#include "common/device_guid.h"
#include "corelib/crypto.h"

namespace param {

std::string DecodeOaid(constants::OaidTypeConst type) {
  const std::string stored = MultiInst::Instance()->GetOaid(type);
  if (stored.empty()) return std::string();
  const std::string guid = GetDeviceGuid();
  if (guid.empty()) return std::string();
  return base::crypto::DecodeXxteaBase64(guid, stored);
}

}  // namespace param
