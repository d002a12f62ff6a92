#pragma once

#include <string>

// The machine's device GUID from the base library, cached for the life of
// the process once it is not empty (an empty answer is asked for again on the
// next call). Any thread; the base library is asked under the cache's lock,
// so callers at the same time ask it once.
std::string GetDeviceGuid();
