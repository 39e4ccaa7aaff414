// Parsing JSON objects of many members (a hostile config.json or API body):
// each object keeps an index beside its ordered members, so the time grows
// with the member count, not with its square.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/json.h"

namespace veltra::core {
namespace {

void BM_ParseWideObject(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) text += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(ParseJson(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseWideObject)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::core
