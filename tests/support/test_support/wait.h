#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Asks `condition` every `poll` until it holds (true) or `timeout` has
// passed (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20));

}  // namespace test_support
