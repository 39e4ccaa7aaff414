// Speed of the three ML-KEM-1024 operations with fixed inputs, on the
// portable path (features:0), the AVX2 path (features:1) and the AVX-512
// path (features:5).

#include <optional>

#include <benchmark/benchmark.h>

#include "platform/cpu/cpu.h"
#include "platform/mlkem/mlkem1024.h"

namespace veltra::platform::mlkem {
namespace {

constexpr std::array<uint8_t, 32> kD{1}, kZ{2}, kM{3};

// Runs the benchmark on the features in its argument, or skips it.
bool Limit(benchmark::State& state, std::optional<cpu::ScopedLimit>& limit) {
  const auto features = static_cast<unsigned>(state.range(0));
  if ((features & ~cpu::Available()) != 0) {
    state.SkipWithError("the processor lacks these features");
    return false;
  }
  limit.emplace(features);
  return true;
}

void BM_KeyGen(benchmark::State& state) {
  std::optional<cpu::ScopedLimit> limit;
  if (!Limit(state, limit)) return;
  for (auto _ : state) {
    auto kp = KeyGen(kD, kZ);
    benchmark::DoNotOptimize(kp);
  }
}
BENCHMARK(BM_KeyGen)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

void BM_Encaps(benchmark::State& state) {
  std::optional<cpu::ScopedLimit> limit;
  if (!Limit(state, limit)) return;
  const auto kp = KeyGen(kD, kZ).value();
  for (auto _ : state) {
    auto enc = Encaps(kp.ek, kM);
    benchmark::DoNotOptimize(enc);
  }
}
BENCHMARK(BM_Encaps)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

void BM_Decaps(benchmark::State& state) {
  std::optional<cpu::ScopedLimit> limit;
  if (!Limit(state, limit)) return;
  const auto kp = KeyGen(kD, kZ).value();
  const auto enc = Encaps(kp.ek, kM).value();
  for (auto _ : state) {
    auto k = Decaps(kp.dk, enc.ciphertext);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_Decaps)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

// The same ciphertext with one bit flipped: the rejection path must cost
// the same as the accepting one.
void BM_DecapsRejected(benchmark::State& state) {
  std::optional<cpu::ScopedLimit> limit;
  if (!Limit(state, limit)) return;
  const auto kp = KeyGen(kD, kZ).value();
  auto c = Encaps(kp.ek, kM).value().ciphertext;
  c[0] ^= 1;
  for (auto _ : state) {
    auto k = Decaps(kp.dk, c);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_DecapsRejected)->ArgName("features")->Arg(0)->Arg(cpu::kAvx2)->Arg(cpu::kAvx2 | cpu::kAvx512);

}  // namespace
}  // namespace veltra::platform::mlkem
