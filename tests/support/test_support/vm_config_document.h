#pragma once

#include <nlohmann/json.hpp>

namespace test_support {

// A VM configuration document with every key, as the launcher sends it,
// that the simulated VM library accepts: two COM ports, the first of which
// (COM1, where the guest's console comes out) is the kernel log's pipe, the
// transfer device on, no mirrored networking, and a kernel log in a temporary folder of this
// process. Its VM ends when its last handle is freed, so no test leaves a
// worker process behind.
nlohmann::json VmConfigDocument();

}  // namespace test_support
