#include "log/spdlog_sink.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <iterator>

namespace {

// spdlog's level for each LogLevel, from kError (1) to kDebug (4).
constexpr spdlog::level::level_enum kSpdlogLevels[] = {spdlog::level::err, spdlog::level::warn,
                                                       spdlog::level::info, spdlog::level::debug};

}  // namespace

void WriteToSpdlog(LogLevel level, const char* text) {
  spdlog::logger* logger = spdlog::default_logger_raw();
  const auto index = static_cast<uint32_t>(level);
  if (index >= 1 && index <= std::size(kSpdlogLevels)) {
    // The text is finished: logged as it stands, as the format "{}" would give
    // it (braces inside stay unchanged), without a second formatting pass.
    logger->log(kSpdlogLevels[index - 1], spdlog::string_view_t(text));
    return;
  }
  logger->log(spdlog::level::critical, "Unknown log level: {}", text);
}
