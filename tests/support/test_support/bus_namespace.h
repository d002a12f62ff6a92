#pragma once

#include <string>

namespace test_support {

// Gives this process (and every child started after) the bus namespace
// "<tag><pid>", which no other running process has, so that test processes
// running side by side never reach each other's pipes; returns it.
std::wstring UseOwnBusNamespace(const std::wstring& tag);

}  // namespace test_support
