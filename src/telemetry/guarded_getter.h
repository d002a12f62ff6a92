#pragma once

#include <functional>
#include <string>

namespace param {

// A parameter getter that never throws: the telemetry SDK calls it on its own
// threads, where an exception would end the process. Whatever `getter`
// throws gives `on_failure`, the parameter's text for a failing source.
inline std::function<std::string()> Guarded(std::string (*getter)(), const char* on_failure) {
  return [getter, on_failure]() -> std::string {
    try {
      return getter();
    } catch (...) {
      return on_failure;
    }
  };
}

}  // namespace param
