#pragma once

#include <mutex>

#include <nlohmann/json.hpp>

namespace launcher {

// Standard output as one JSON object per line, keys in the order written
// ("event" first), flushed line by line, shared
// by the step runner and the bus threads that report incoming traffic.
class JsonLines {
 public:
  static JsonLines& Instance();

  void Print(const nlohmann::ordered_json& line);
  void Error(const std::string& message);

 private:
  JsonLines();

  std::mutex mutex_;  // keeps lines whole when threads print at once
};

}  // namespace launcher
