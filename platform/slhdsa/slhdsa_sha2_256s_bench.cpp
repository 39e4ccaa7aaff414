#include <benchmark/benchmark.h>

#include "platform/cpu/cpu.h"
#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "platform/slhdsa/vectors_testing.h"

namespace veltra::platform::slhdsa {
namespace {

// A pure verification of the published deterministic signature, on the
// portable hashes (features:0) and with every kernel the processor may
// offer: AVX2, the SHA instructions and AVX-512 (features:7).
void BM_Verify(benchmark::State& state) {
  const auto features = static_cast<unsigned>(state.range(0));
  if ((features & ~cpu::Available()) != 0) {
    state.SkipWithError("the processor lacks these features");
    return;
  }
  cpu::ScopedLimit limit(features);
  const auto doc = testdata::LoadJson(VELTRA_SOURCE_DIR "/testing/vectors/slhdsa-sha2-256s-sigVer-pure-derived.json");
  const auto& group = doc["testGroups"][0];
  const auto pk = testdata::Hex(group["pk"]);
  const auto& t = group["tests"][0];
  const auto msg = testdata::Hex(t["message"]), sig = testdata::Hex(t["signature"]);
  const std::span<const uint8_t, kPublicKeySize> key(pk.data(), kPublicKeySize);
  if (!Verify(key, msg, sig)) state.SkipWithError("vector does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(Verify(key, msg, sig));
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->ArgName("features")->Arg(0)->Arg(cpu::kAllFeatures);

void BM_Sign(benchmark::State& state) {
  auto kp = GenerateKey();
  const std::vector<uint8_t> msg(100, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(SignDeterministic(kp->secret_key, msg));
}
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace veltra::platform::slhdsa
