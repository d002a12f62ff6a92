#pragma once

#include <string>

namespace tyvo_sim {

// The variable's value; empty when it is not set.
std::wstring EnvironmentVariable(const wchar_t* name);

}  // namespace tyvo_sim
