#pragma once

#include <cstdint>

#include "common/xfmt.h"
#include "log/log_level.h"
#include "log/spdlog_sink.h"

// The process-wide logging facade. Messages are formatted here, wide ones
// converted to UTF-8, and handed to the sink when their level does not
// exceed the maximum. Usable from any thread, before and after InitLogger.
class LogAdapter {
 public:
  using Sink = void (*)(LogLevel level, const char* text);

  static constexpr LogLevel kMaxLevel = LogLevel::kDebug;

  constexpr LogAdapter(LogLevel max_level, Sink sink) : max_level_(max_level), sink_(sink) {}

  static const LogAdapter& Instance() {
    static constinit const LogAdapter instance(kMaxLevel, &WriteToSpdlog);
    return instance;
  }

  bool Accepts(LogLevel level) const {
    return sink_ != nullptr && static_cast<uint32_t>(level) <= static_cast<uint32_t>(max_level_);
  }

  // The level test comes first: a dropped call formats nothing.
  template <typename... Args>
  void Log(LogLevel level, xfmt::format_string<Args...> format, Args&&... args) const {
    if (!Accepts(level)) return;
    VLog(level, format, xfmt::make_format_args(args...));
  }

  template <typename... Args>
  void Log(LogLevel level, xfmt::wformat_string<Args...> format, Args&&... args) const {
    if (!Accepts(level)) return;
    VLog(level, format, xfmt::make_wformat_args(args...));
  }

 private:
  void VLog(LogLevel level, xfmt::string_view format, xfmt::format_args args) const;
  void VLog(LogLevel level, xfmt::wstring_view format, xfmt::wformat_args args) const;

  LogLevel max_level_;
  Sink sink_;
};
