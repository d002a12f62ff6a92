#include "telemetry/volatile_params.h"

#include <initializer_list>
#include <string>

namespace param {
namespace {

struct VolatileParam {
  const char* key;
  std::string (*getter)();
};

// A list rather than an array: it may be empty.
constexpr std::initializer_list<VolatileParam> kVolatileParams = {};

}  // namespace

void InitVolatileParams(CommonParamGetters& getters) {
  for (const VolatileParam& param : kVolatileParams) getters[param.key] = param.getter;
}

}  // namespace param
