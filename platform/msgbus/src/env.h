#pragma once

#include <cstdint>

namespace msgbus {

// A positive decimal number of milliseconds from the environment, or fallback.
uint32_t GetEnvMilliseconds(const wchar_t* name, uint32_t fallback);

}  // namespace msgbus
