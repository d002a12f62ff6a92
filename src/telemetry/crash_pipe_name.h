#pragma once

#include <string>

#include "corelib/multi_inst.h"

// The crash agent's pipe for a component: \\.\pipe\<version of the
// product's main component>-<GUID of the component's family>.
std::wstring BuildCrashPipeName(ComponentType type);
