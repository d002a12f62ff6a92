/*
 * Collects log output in memory so that tests can compare it exactly. While a capture lives,
 * messages go to a ring buffer, and Lines copies them out without emptying it. Captures may nest
 * if they end in reverse order, since each restores the logger it found.
 */
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Replaces spdlog's default logger, which the log facade writes to, for as
// long as it lives, and hands back every line with its level.
class LogCapture {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const Line&) const = default;
    friend void PrintTo(const Line& line, std::ostream* os) {
      *os << spdlog::level::to_string_view(line.level).data() << ": " << line.text;
    }
  };

  // The old logger is saved before the body replaces it. The buffer keeps the last 256 messages;
  // older ones are dropped.
  LogCapture()
      : previous_(spdlog::default_logger()),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // A new logger starts at info level and would drop debug lines.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::vector<Line> lines;
    for (const auto& message : sink_->last_raw()) {
      // The payload is a view without a terminator, so it is copied by length.
      lines.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};
