// Prints the figures of the main loop and of the logging facade, each beside
// a plain baseline measured in the same run.
#include <cstdio>

#include "bench.h"

int main() {
  bench::RunQueueBench();
  bench::RunLogBench();
  std::fflush(stdout);
  return 0;
}
