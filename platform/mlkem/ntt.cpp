// Number-theoretic transform with 17 as the primitive 256th root of unity.

#include <array>

#include "platform/mlkem/arith.h"
#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {
namespace {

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
constexpr std::array<int16_t, 128> kZetas = [] {
  std::array<int16_t, 128> z{};
  for (int i = 0; i < 128; ++i) z[i] = Mont(PowMod(17, BitRev7(i)));
  return z;
}();

// zeta^(2 BitRev7(i) + 1), the moduli X^2 - gamma of the base multiplication.
constexpr std::array<int16_t, 128> kGammas = [] {
  std::array<int16_t, 128> g{};
  for (int i = 0; i < 128; ++i) g[i] = Mont(PowMod(17, 2 * BitRev7(i) + 1));
  return g;
}();

// 2^32 / 128 mod q: scales by 1/128 and removes BaseMulAcc's 2^-16 in one step.
constexpr int16_t kInvNttScale =
    Mont(static_cast<int>((static_cast<long long>(1) << 16) % kQ * PowMod(128, kQ - 2) % kQ));
// 2^32 mod q, for ToMont.
constexpr int16_t kMontSquared = Mont(static_cast<int>((static_cast<long long>(1) << 16) % kQ));

static_assert(kInvNttScale == 1441 && kMontSquared == 1353);

}  // namespace

void Ntt(Poly& f) {
  int k = 1;
  for (int len = 128; len >= 2; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const int16_t zeta = kZetas[k++];
      for (int j = start; j < start + len; ++j) {
        const int16_t t = FqMul(zeta, f.c[j + len]);
        f.c[j + len] = static_cast<int16_t>(f.c[j] - t);
        f.c[j] = static_cast<int16_t>(f.c[j] + t);
      }
    }
  }
  Reduce(f);
}

void InvNtt(Poly& f) {
  int k = 127;
  for (int len = 2; len <= 128; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const int16_t zeta = kZetas[k--];
      for (int j = start; j < start + len; ++j) {
        const int16_t t = f.c[j];
        f.c[j] = BarrettReduce(static_cast<int16_t>(t + f.c[j + len]));
        f.c[j + len] = FqMul(zeta, static_cast<int16_t>(f.c[j + len] - t));
      }
    }
  }
  for (auto& c : f.c) c = FqMul(c, kInvNttScale);
}

void BaseMulAcc(Poly& r, const PolyVec& a, const PolyVec& b) {
  // Products are summed in 32 bits and reduced once per coefficient. Each
  // term is below 2 q^2 even with both factors in [0, q), so four of them
  // stay below q * 2^15, the bound of MontgomeryReduce. The loop order lets
  // the compiler vectorise over i.
  int32_t c0[kN / 2] = {};
  int32_t c1[kN / 2] = {};
  for (int v = 0; v < kK; ++v) {
    const int16_t* x = a.p[v].c;
    const int16_t* y = b.p[v].c;
    for (int i = 0; i < kN / 2; ++i) {
      const int32_t a0 = x[2 * i], a1 = x[2 * i + 1];
      const int32_t b0 = y[2 * i], b1 = y[2 * i + 1];
      c0[i] += a0 * b0 + static_cast<int32_t>(FqMul(static_cast<int16_t>(a1), static_cast<int16_t>(b1))) * kGammas[i];
      c1[i] += a0 * b1 + a1 * b0;
    }
  }
  for (int i = 0; i < kN / 2; ++i) {
    r.c[2 * i] = BarrettReduce(MontgomeryReduce(c0[i]));
    r.c[2 * i + 1] = BarrettReduce(MontgomeryReduce(c1[i]));
  }
}

void ToMont(Poly& f) {
  for (auto& c : f.c) c = FqMul(c, kMontSquared);
}

void Add(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(r.c[i] + a.c[i]);
}

void Sub(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(r.c[i] - a.c[i]);
}

void Reduce(Poly& f) {
  for (auto& c : f.c) c = BarrettReduce(c);
}

}  // namespace veltra::platform::mlkem::internal
