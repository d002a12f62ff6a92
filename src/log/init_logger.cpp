/*
 * Builds one logger over a rotating file and the console and installs it as spdlog's default, so
 * calls through the default logger reach both sinks.
 */
#include "log/init_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace {

constexpr size_t kMaxFileBytes = 10 * 1024 * 1024;
constexpr size_t kRotatedFiles = 3;
constexpr char kLoggerName[] = "OskvarVm";
constexpr char kPattern[] = "%m-%d %H:%M:%S.%e [%P.%t](%l)[%n] %v";

}  // namespace

void InitLogger(const wchar_t* path) {
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
      spdlog::filename_t(path), kMaxFileBytes, kRotatedFiles, /*rotate_on_open=*/false);
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  auto logger =
      std::make_shared<spdlog::logger>(kLoggerName, spdlog::sinks_init_list{file, console});
  // Must come before the calls below: they act on registered loggers, and this one was constructed
  // directly rather than through a spdlog factory.
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::debug);
  spdlog::flush_on(spdlog::level::info);
  spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
      kPattern, spdlog::pattern_time_type::local, "\r\n"));
}
