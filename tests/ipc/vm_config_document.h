#pragma once

#include <nlohmann/json.hpp>

namespace ipc_test {

// A configuration document with every mandatory key, as the launcher sends
// it: both peripherals (no transfer device), no mirrored networking.
nlohmann::json ValidConfig();

}  // namespace ipc_test
