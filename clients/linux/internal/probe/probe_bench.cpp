// Sweep of 20 loopback targets: three batches of at most 8 connects, two
// attempts each.
#include <benchmark/benchmark.h>

#include "probe/loopback_testing.h"
#include "probe/probe.h"

namespace veltra::probe {
namespace {

void BM_SweepLoopback20(benchmark::State& state) {
  testing::Listener listener;
  if (!listener.ok()) {
    state.SkipWithError("no loopback listener");
    return;
  }
  std::vector<Target> targets;
  for (int i = 0; i < 20; ++i) targets.push_back({"s" + std::to_string(i), "127.0.0.1", listener.port()});
  for (auto _ : state) {
    Results r = Sweep(targets);
    if (r.size() != targets.size()) state.SkipWithError("a loopback target did not answer");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SweepLoopback20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::probe
