#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

// Replaces spdlog's default logger, which the log facade writes to, for as
// long as it lives, and keeps every line with its level and thread.
class LogCapture {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
    size_t thread_id = 0;

    // Level and text: the thread is checked on its own where it matters.
    bool operator==(const Line& other) const { return level == other.level && text == other.text; }
    friend void PrintTo(const Line& line, std::ostream* os) {
      *os << spdlog::level::to_string_view(line.level).data() << ": " << line.text;
    }
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  std::vector<std::string> Texts() const;
  // Whether a line with exactly this text was written at this level.
  bool Has(spdlog::level::level_enum level, const std::string& text) const;
  // Lines whose text is exactly `text`.
  size_t Count(const std::string& text) const;
  // Lines that contain `part`.
  size_t CountContaining(const std::string& part) const;
  // The texts that start with `prefix`, in order.
  std::vector<std::string> StartingWith(const std::string& prefix) const;
  void Clear();

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Line> Lines();
    void Clear();

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

   private:
    std::vector<Line> lines_;  // guarded by the base sink's mutex_
  };

  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support
