// The twiddle factors of the transform, in Montgomery form, computed at
// compile time from 17, the primitive 256th root of unity mod q.
#pragma once

#include <array>
#include <cstdint>

#include "platform/mlkem/arith.h"
#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

constexpr int BitRev7(int i) {
  int r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
  return r;
}

constexpr int PowMod(int base, int e) {
  long long r = 1;
  long long b = base % kQ;
  for (; e > 0; e >>= 1) {
    if (e & 1) r = r * b % kQ;
    b = b * b % kQ;
  }
  return static_cast<int>(r);
}

// x * 2^16 mod q, centred, so FqMul by it multiplies by x.
constexpr int16_t Mont(int x) {
  int m = static_cast<int>((static_cast<long long>(x) << 16) % kQ);
  if (m > kQ / 2) m -= kQ;
  return static_cast<int16_t>(m);
}

// zeta^BitRev7(i), the twiddle factors in the order the transform uses them.
inline constexpr std::array<int16_t, 128> kZetas = [] {
  std::array<int16_t, 128> z{};
  for (int i = 0; i < 128; ++i) z[i] = Mont(PowMod(17, BitRev7(i)));
  return z;
}();

// kZetas[i] * q^-1 mod 2^16, for FqMul with a precomputed factor.
inline constexpr std::array<int16_t, 128> kZetasQinv = [] {
  std::array<int16_t, 128> z{};
  for (int i = 0; i < 128; ++i) z[i] = static_cast<int16_t>(kZetas[i] * kQInv);
  return z;
}();

// zeta^(2 BitRev7(i) + 1), the moduli X^2 - gamma of the base multiplication.
inline constexpr std::array<int16_t, 128> kGammas = [] {
  std::array<int16_t, 128> g{};
  for (int i = 0; i < 128; ++i) g[i] = Mont(PowMod(17, 2 * BitRev7(i) + 1));
  return g;
}();

// 2^32 / 128 mod q: scales by 1/128 and removes BaseMulAcc's 2^-16 in one step.
inline constexpr int16_t kInvNttScale =
    Mont(static_cast<int>((static_cast<long long>(1) << 16) % kQ * PowMod(128, kQ - 2) % kQ));
// 2^32 mod q, for ToMont.
inline constexpr int16_t kMontSquared = Mont(static_cast<int>((static_cast<long long>(1) << 16) % kQ));

static_assert(kInvNttScale == 1441 && kMontSquared == 1353);

}  // namespace veltra::platform::mlkem::internal
