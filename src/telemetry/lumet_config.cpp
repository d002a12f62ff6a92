/*
 * Fills the telemetry SDK's configuration from a build-time key and the product's settings,
 * leaving the record's other fields as they were.
 */
#include "telemetry/lumet_config.h"

#include "corelib/gstring.h"
#include "corelib/multi_inst.h"

namespace param {

namespace {

constexpr char kLumetAppKey[] = PIVORA_LUMET_APP_KEY;
// sizeof counts the terminating null: 16 characters plus 1 make 17.
static_assert(sizeof(kLumetAppKey) == 17, "the telemetry app key has 16 characters");

}  // namespace

void FillLumetConfig(LumetConfig& config) {
  config.app_key = kLumetAppKey;
  MultiInst* product = MultiInst::Instance();
  config.debug_mode = product->GetLumetDebugMode();
  config.data_dir =
      base::gstring::ToUtf8(product->GetAppdataOskvarDirectory(kAppdataTelemetry, true));
}

}  // namespace param
