#pragma once

#include <nlohmann/json.hpp>

namespace ipc_test {

// The shared configuration document without the transfer device, so that the
// host makes both peripherals.
nlohmann::json ValidConfig();

}  // namespace ipc_test
