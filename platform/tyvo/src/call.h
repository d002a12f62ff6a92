#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace tyvo_sim {

// One export call: applies the fault plan (delay, crash, injected error),
// runs the work unless an error was injected, writes the journal line and
// logs a failure. `work` may record out-values in its argument.
int32_t RunCall(const char* export_name, nlohmann::json args,
                const std::function<int32_t(nlohmann::json& out)>& work);

}  // namespace tyvo_sim
