#include <benchmark/benchmark.h>

#include "ui/geo/atlas.h"
#include "ui/geo/geo.h"
#include "ui/geo/render.h"

namespace veltra::geo {
namespace {

// The largest outlines uncached, at the biggest size Outline draws.
void BM_Render400(benchmark::State& state, const char* code) {
  const Shape& shape = Shapes().at(code);
  for (auto _ : state) benchmark::DoNotOptimize(Render(shape, 400, 400));
}
BENCHMARK_CAPTURE(BM_Render400, RU, "RU")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, CA, "CA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, US, "US")->Unit(benchmark::kMillisecond);

// A cached outline of the size the terminal UI's home pane draws.
void BM_OutlineCached(benchmark::State& state) {
  benchmark::DoNotOptimize(Outline("DE", 40, 20));
  for (auto _ : state) benchmark::DoNotOptimize(Outline("DE", 40, 20));
}
BENCHMARK(BM_OutlineCached);

}  // namespace
}  // namespace veltra::geo
