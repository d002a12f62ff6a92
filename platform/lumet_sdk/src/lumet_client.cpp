/*
 * Forwards the exported functions to the single Sdk object, which holds all state. Calls that can
 * fail while allocating or writing pass through a guard that turns an exception into a count and,
 * where a value is due, a fallback.
 */
#include "lumet_sdk/lumet_client.h"

#include "lumet_sdk/lumet_diagnostics.h"
#include "sdk.h"

// The SDK never lets an exception reach its caller: a failure inside it is
// counted and the call does nothing more.
namespace {

// For calls without a result. A report that throws on its way through Sdk::Report counts as an
// internal error, neither as reported nor as dropped.
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    lumet::Sdk::Instance().CountInternalError();
  }
}

// T is deduced from the fallback, so the fallback's type must be the exact return type wanted.
template <typename T, typename Fn>
T GuardedValue(Fn&& fn, T fallback) {
  try {
    return fn();
  } catch (...) {
    lumet::Sdk::Instance().CountInternalError();
    return fallback;
  }
}

}  // namespace

void LumetClient::InitSDK(const LumetConfig& config) {
  Guarded([&] { lumet::Sdk::Instance().Init(config); });
}

void LumetClient::set_common_params(const CommonParams& params) {
  Guarded([&] { lumet::Sdk::Instance().SetCommonParams(params); });
}

void LumetClient::set_common_param_getters(const CommonParamGetters& getters) {
  Guarded([&] { lumet::Sdk::Instance().SetGetters(getters); });
}

void LumetClient::Report(const std::string& event, const std::map<std::string, std::string>& params,
                         Lumet::RequestPriority priority, const std::string& extra) {
  Guarded([&] { lumet::Sdk::Instance().Report(event, params, priority, extra); });
}

void LumetClient::UninitSDK() {
  Guarded([] { lumet::Sdk::Instance().Uninit(); });
}

namespace lumet {

SpoolStats GetSpoolStats() { return Sdk::Instance().Stats(); }

std::string SpoolPath() {
  return GuardedValue([] { return Sdk::Instance().SpoolPath(); }, std::string());
}

bool FlushSpool() {
  // The fallback is false because after an exception the lines cannot be taken as written.
  return GuardedValue([] { return Sdk::Instance().Flush(); }, false);
}

void SetSpoolLimits(uint64_t max_file_bytes, uint32_t max_files) {
  Sdk::Instance().SetSpoolLimits(SpoolLimits{max_file_bytes, max_files});
}

}  // namespace lumet
