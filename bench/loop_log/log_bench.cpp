/*
 * Compares the rate of log lines written through LogAdapter with that of direct calls to the
 * spdlog logger, at info and at debug level. RunLogBench sets up a logger in a temporary folder
 * and takes off its last sink, then has both routes write the same lines in alternating rounds.
 * The logger must be in place before measuring starts, and it is replaced before the folder is
 * deleted.
 */
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench.h"
#include "figure_line.h"
#include "log/init_logger.h"
#include "log/log_adapter.h"

namespace bench {

namespace {

constexpr int kLines = 200'000;
constexpr int kRounds = 5;

struct LogFigures {
  double facade_lines_per_s;
  double direct_lines_per_s;
};

// Lines per second through the facade and straight into the same logger.
LogFigures MeasureLogging(bool debug_level, int lines, int rounds) {
  const auto& facade = LogAdapter::Instance();
  // A plain pointer that owns nothing; it stays valid because RunLogBench replaces the default
  // logger only after the last measurement.
  spdlog::logger* direct = spdlog::default_logger_raw();
  const LogLevel level = debug_level ? LogLevel::kDebug : LogLevel::kInfo;
  const auto spdlog_level = debug_level ? spdlog::level::debug : spdlog::level::info;
  const std::string text = "a typical message text";
  std::vector<double> facade_rates, direct_rates;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < lines; ++i) {
      // The format and arguments match those of the direct call below, so the two loops differ
      // only in the route taken.
      facade.Log(level, "[IPC] line {} code {} {}", i, 4294967295u, text);
    }
    // Flushed inside the measured time, so lines still in a buffer are paid for by the side that
    // wrote them.
    direct->flush();
    facade_rates.push_back(lines / std::chrono::duration<double>(Clock::now() - start).count());

    start = Clock::now();
    for (int i = 0; i < lines; ++i) {
      direct->log(spdlog_level, "[IPC] line {} code {} {}", i, 4294967295u, text);
    }
    direct->flush();
    direct_rates.push_back(lines / std::chrono::duration<double>(Clock::now() - start).count());
  }
  return {Median(facade_rates), Median(direct_rates)};
}

}  // namespace

void RunLogBench() {
  const auto dir = std::filesystem::temp_directory_path() / L"pivora-bench-loop-log";
  std::filesystem::create_directories(dir);
  InitLogger((dir / L"OskvarVm.log").wstring().c_str());
  // The console sink (last) would measure the terminal: keep only the file.
  spdlog::default_logger()->sinks().pop_back();

  std::printf("logging: LogAdapter::Log vs the same spdlog logger called directly, file sink\n");
  std::printf("  (median of %d rounds of %d lines, rotating at 10 MiB)\n", kRounds, kLines);
  std::printf("  %-28s %14s %14s %8s\n", "figure", "facade", "spdlog", "ratio");
  for (bool debug_level : {false, true}) {
    const auto f = MeasureLogging(debug_level, kLines, kRounds);
    const char* name = debug_level ? "debug, buffered (k lines/s)" : "info, flushed (k lines/s)";
    // The ratio is direct over facade: 1.25 means that the direct calls wrote 1.25 times as many
    // lines per second.
    std::printf("  %-28s %14.1f %14.1f %8.2f\n", name, f.facade_lines_per_s / 1e3,
                f.direct_lines_per_s / 1e3, f.direct_lines_per_s / f.facade_lines_per_s);
    PrintFigureLine((std::string("logging: ") + name).c_str(), f.facade_lines_per_s / 1e3, "",
                    "spdlog directly", f.direct_lines_per_s / 1e3);
  }
  // Makes spdlog drop its reference to the measured logger, whose open file could otherwise keep
  // Windows from deleting the folder.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("closed"));
  std::error_code ignored;
  // With the error code, a folder that cannot be removed does not throw and the figures already
  // printed stand.
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace bench
