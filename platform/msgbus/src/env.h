#pragma once

#include <cstdint>
#include <string>

namespace msgbus {

// The value of an environment variable, empty when unset.
std::wstring GetEnv(const wchar_t* name);

// A positive decimal number of milliseconds from the environment, or fallback.
uint32_t GetEnvMilliseconds(const wchar_t* name, uint32_t fallback);

}  // namespace msgbus
