/*
 * Collects what is logged through spdlog's default logger in memory and answers queries about it.
 * The logger installed on construction passes each message to the sink, which appends it to one
 * list; every query works on a copy of that list taken under the sink's mutex, so other threads
 * may go on logging meanwhile. Nested captures must end in reverse order, since each puts back the
 * logger it found.
 */
#include "test_support/log_capture.h"

#include <algorithm>

namespace test_support {

LogCapture::LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
  auto logger = std::make_shared<spdlog::logger>("capture", sink_);
  // A new spdlog logger starts at info, which would drop debug and trace lines.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<LogCapture::Line> LogCapture::Lines() const { return sink_->Lines(); }

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) texts.push_back(line.text);
  return texts;
}

bool LogCapture::Has(spdlog::level::level_enum level, const std::string& text) const {
  const auto lines = Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const Line& line) { return line.level == level && line.text == text; });
}

size_t LogCapture::Count(const std::string& text) const {
  const auto texts = Texts();
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

size_t LogCapture::CountContaining(const std::string& part) const {
  const auto texts = Texts();
  return static_cast<size_t>(
      std::count_if(texts.begin(), texts.end(),
                    [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

std::vector<std::string> LogCapture::StartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (std::string& text : Texts()) {
    if (text.rfind(prefix, 0) == 0) found.push_back(std::move(text));
  }
  return found;
}

void LogCapture::Clear() { sink_->Clear(); }

std::vector<LogCapture::Line> LogCapture::Sink::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LogCapture::Sink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

// The base sink already holds mutex_ here, so locking it again would deadlock. The payload is only
// a view of the message, hence the copy.
void LogCapture::Sink::sink_it_(const spdlog::details::log_msg& message) {
  lines_.push_back({message.level, std::string(message.payload.data(), message.payload.size()),
                    message.thread_id});
}

}  // namespace test_support
