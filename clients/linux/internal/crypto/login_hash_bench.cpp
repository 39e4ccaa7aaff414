// One login-hash derivation: Argon2d over 64 MiB, three passes, one lane.
#include <benchmark/benchmark.h>

#include "crypto/login_hash.h"

namespace veltra::crypto {
namespace {

void BM_ComputeLoginHash(benchmark::State& state) {
  for (auto _ : state) {
    auto h = ComputeLoginHash("correct horse battery staple", "alice@example.com");
    if (!h) state.SkipWithError(h.error().c_str());
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_ComputeLoginHash)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::crypto
