// Speed of the three ML-KEM-1024 operations with fixed inputs.

#include <benchmark/benchmark.h>

#include "platform/mlkem/mlkem1024.h"

namespace veltra::platform::mlkem {
namespace {

constexpr std::array<uint8_t, 32> kD{1}, kZ{2}, kM{3};

void BM_KeyGen(benchmark::State& state) {
  for (auto _ : state) {
    auto kp = KeyGen(kD, kZ);
    benchmark::DoNotOptimize(kp);
  }
}
BENCHMARK(BM_KeyGen);

void BM_Encaps(benchmark::State& state) {
  const auto kp = KeyGen(kD, kZ).value();
  for (auto _ : state) {
    auto enc = Encaps(kp.ek, kM);
    benchmark::DoNotOptimize(enc);
  }
}
BENCHMARK(BM_Encaps);

void BM_Decaps(benchmark::State& state) {
  const auto kp = KeyGen(kD, kZ).value();
  const auto enc = Encaps(kp.ek, kM).value();
  for (auto _ : state) {
    auto k = Decaps(kp.dk.span(), enc.ciphertext);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_Decaps);

// The same ciphertext with one bit flipped: the rejection path must cost
// the same as the accepting one.
void BM_DecapsRejected(benchmark::State& state) {
  const auto kp = KeyGen(kD, kZ).value();
  auto c = Encaps(kp.ek, kM).value().ciphertext;
  c[0] ^= 1;
  for (auto _ : state) {
    auto k = Decaps(kp.dk.span(), c);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_DecapsRejected);

}  // namespace
}  // namespace veltra::platform::mlkem
