/*
 * Reduces a series of measured times to its median and prints it beside the single runs.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace host_bench {

// Sorts its own copy, so the caller's series keeps its run order. 1, 2, 3, 4 give 2.5.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// "name: median 12.3 ms (runs: 12.0 12.3 14.1)"
inline void PrintSeries(const char* name, const std::vector<double>& ms) {
  std::string runs;
  for (double v : ms) {
    char text[32];
    std::snprintf(text, sizeof(text), " %.1f", v);
    runs += text;
  }
  std::printf("  %-44s median %8.1f ms  (runs:%s)\n", name, Median(ms), runs.c_str());
  std::fflush(stdout);
}

}  // namespace host_bench
