// The permutation on each path, one state and four at a time.
#include <benchmark/benchmark.h>

#include "platform/cpu/cpu.h"
#include "platform/keccak/keccak.h"
#include "platform/keccak/keccak4.h"

namespace veltra::platform::keccak {
namespace {

void BM_Permute(benchmark::State& state) {
  // Permute asks cpu::Enabled on every call, so the limit must stay in scope for the whole loop.
  cpu::ScopedLimit limit(static_cast<unsigned>(state.range(0)));
  State s{};
  for (auto _ : state) {
    Permute(s);
    benchmark::DoNotOptimize(s);
  }
}
// For one state, kAvx2 alone selects the scalar rounds built for BMI, not vector code.
BENCHMARK(BM_Permute)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

// One iteration permutes four states, so divide its time by four to compare with BM_Permute.
void BM_Permute4(benchmark::State& state) {
  cpu::ScopedLimit limit(static_cast<unsigned>(state.range(0)));
  State4 s{};
  for (auto _ : state) {
    Permute4(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Permute4)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

}  // namespace
}  // namespace veltra::platform::keccak
