#pragma once

#include "bench_product.h"

namespace host_bench {

// Process creation to the start-up sync query, against a plain program's
// creation to exit.
void RunStartupBench(BenchProduct& product, int runs);

// CPU time of a host with a running VM left idle, against a plain program
// blocked in GetMessageW over the same seconds.
void RunIdleBench(BenchProduct& product, int seconds);

// WM_QUERYENDSESSION to its answer with a running VM whose worker exits at
// the power button, against a plain window's default answer.
void RunSessionEndBench(BenchProduct& product, int runs);

}  // namespace host_bench
