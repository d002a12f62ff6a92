#pragma once

#include <cstdio>

namespace bench {

// One machine-readable line per figure, which scripts/bench gathers from
// every benchmark into its table: the figure, its value and unit, and the
// baseline measured in the same run with its value (in the same unit).
inline void PrintFigureLine(const char* name, double value, const char* unit,
                            const char* baseline, double baseline_value) {
  std::printf("FIGURE\t%s\t%.3f\t%s\t%s\t%.3f\n", name, value, unit, baseline, baseline_value);
  std::fflush(stdout);
}

}  // namespace bench
