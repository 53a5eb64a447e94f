#include <benchmark/benchmark.h>
// Placeholder until the journal session exists.
static void BM_Placeholder(benchmark::State& s) { for (auto _ : s) {} }
BENCHMARK(BM_Placeholder);
