#include <malloc.h>

#include <benchmark/benchmark.h>

#include "ui/geo/atlas.h"
#include "ui/geo/geo.h"
#include "ui/geo/render.h"

namespace veltra::geo {
namespace {

// glibc's default: free space above 128 KiB at the top of the heap goes
// back to the kernel.
constexpr int kDefaultTrim = 128 * 1024;

// The largest outlines uncached, at the biggest size Outline draws. The
// 400 lines of the result take some 480 KiB. In a program that has been
// running a while the heap keeps those pages from one drawing to the
// next; in this otherwise empty process glibc hands them back on every
// free and takes them again, page fault by page fault, on the next
// drawing. `warm` times the drawing with the heap kept, `cold` with
// glibc's default trimming, page faults included.
void BM_Render400(benchmark::State& state, const char* code, bool warm) {
  mallopt(M_TRIM_THRESHOLD, warm ? 256 * 1024 * 1024 : kDefaultTrim);
  mallopt(M_TOP_PAD, warm ? 16 * 1024 * 1024 : 0);
  malloc_trim(0);
  const Shape& shape = Shapes().at(code);
  for (auto _ : state) benchmark::DoNotOptimize(Render(shape, 400, 400));
  mallopt(M_TRIM_THRESHOLD, kDefaultTrim);
  mallopt(M_TOP_PAD, 0);
}
BENCHMARK_CAPTURE(BM_Render400, RU_warm, "RU", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, CA_warm, "CA", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, US_warm, "US", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, RU_cold, "RU", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, CA_cold, "CA", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render400, US_cold, "US", false)->Unit(benchmark::kMillisecond);

// A cached outline of the size the terminal UI's home pane draws.
void BM_OutlineCached(benchmark::State& state) {
  benchmark::DoNotOptimize(Outline("DE", 40, 20));
  for (auto _ : state) benchmark::DoNotOptimize(Outline("DE", 40, 20));
}
BENCHMARK(BM_OutlineCached);

}  // namespace
}  // namespace veltra::geo
