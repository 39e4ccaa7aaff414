// Number-theoretic transform with 17 as the primitive 256th root of unity:
// the portable loops (which the compiler vectorises over j) and the choice
// between them and the AVX2 kernels of ntt_avx2.cpp.

#include "platform/cpu/cpu.h"
#include "platform/mlkem/arith.h"
#include "platform/mlkem/poly.h"
#include "platform/mlkem/zetas.h"

namespace veltra::platform::mlkem::internal {

void NttAvx2(Poly& f);
void InvNttAvx2(Poly& f);
void BaseMulAccAvx2(Poly& r, const PolyVec& a, const PolyVec& b);

namespace {

// Cooley-Tukey and Gentleman-Sande butterflies on (lo, hi) with twiddle k.
[[gnu::always_inline]] inline void Forward(int16_t& lo, int16_t& hi, int16_t zeta, int16_t zeta_qinv) {
  const int16_t t = FqMul(hi, zeta, zeta_qinv);
  hi = static_cast<int16_t>(lo - t);
  lo = static_cast<int16_t>(lo + t);
}

[[gnu::always_inline]] inline void Inverse(int16_t& lo, int16_t& hi, int16_t zeta, int16_t zeta_qinv) {
  const int16_t t = lo;
  lo = BarrettReduce(static_cast<int16_t>(t + hi));
  hi = FqMul(static_cast<int16_t>(hi - t), zeta, zeta_qinv);
}

// One layer of distance Len >= 8. Block b uses twiddle k0 + b (forward) or
// k0 - b (inverse). The loop over j is kept rolled so that the vectoriser
// turns it into whole-register operations; unrolled, it vectorised across
// blocks instead, with gathers, at four times the instructions.
template <int Len>
void ForwardLayer(Poly& f) {
  for (int b = 0; b < kN / (2 * Len); ++b) {
    int16_t* __restrict lo = f.c + 2 * Len * b;
    int16_t* __restrict hi = lo + Len;
    const int k = 128 / Len + b;
#pragma GCC unroll 1
    for (int j = 0; j < Len; ++j) Forward(lo[j], hi[j], kZetas[k], kZetasQinv[k]);
  }
}

template <int Len>
void InverseLayer(Poly& f) {
  for (int b = 0; b < kN / (2 * Len); ++b) {
    int16_t* __restrict lo = f.c + 2 * Len * b;
    int16_t* __restrict hi = lo + Len;
    const int k = 255 / Len - b;
#pragma GCC unroll 1
    for (int j = 0; j < Len; ++j) Inverse(lo[j], hi[j], kZetas[k], kZetasQinv[k]);
  }
}

// The inverse's layers of distance 2 and 4 work on eight-lane rows
// gathered from a group of sixteen coefficients: the low halves of its
// blocks against the high halves, each lane with its own twiddle. In place
// they stayed scalar (three times the instructions); as rows the rolled
// loop vectorises like the wider layers.
struct SmallLayer {
  uint8_t lo[8], hi[8];         // positions within the group
  int16_t z[16][8], zq[16][8];  // twiddles of group g, lane j
};

constexpr SmallLayer MakeSmallLayer(int len) {
  SmallLayer t{};
  for (int j = 0; j < 8; ++j) {
    const int block = j / len;  // block of 2 len coefficients within the group
    t.lo[j] = static_cast<uint8_t>(2 * len * block + j % len);
    t.hi[j] = static_cast<uint8_t>(t.lo[j] + len);
    for (int g = 0; g < 16; ++g) {
      const int k = 255 / len - ((16 / (2 * len)) * g + block);
      t.z[g][j] = kZetas[k];
      t.zq[g][j] = kZetasQinv[k];
    }
  }
  return t;
}

constexpr SmallLayer kInverse2 = MakeSmallLayer(2), kInverse4 = MakeSmallLayer(4);

[[gnu::always_inline]] inline void InverseGroup(int16_t* c, const SmallLayer& t, int g) {
  int16_t lo[8], hi[8];
  for (int j = 0; j < 8; ++j) lo[j] = c[t.lo[j]], hi[j] = c[t.hi[j]];
#pragma GCC unroll 1
  for (int j = 0; j < 8; ++j) Inverse(lo[j], hi[j], t.z[g][j], t.zq[g][j]);
  for (int j = 0; j < 8; ++j) c[t.lo[j]] = lo[j], c[t.hi[j]] = hi[j];
}

// The forward layers of distance 4 and 2 in place, on each block of eight:
// the compiler vectorises these as they are (gathering measured worse).
void ForwardLastLayers(Poly& f) {
  for (int b = 0; b < kN / 8; ++b) {
    int16_t* c = f.c + 8 * b;
    const int k4 = 32 + b, k2 = 64 + 2 * b;
    for (int j = 0; j < 4; ++j) Forward(c[j], c[4 + j], kZetas[k4], kZetasQinv[k4]);
    for (int h = 0; h < 2; ++h) {
      for (int j = 0; j < 2; ++j) Forward(c[4 * h + j], c[4 * h + 2 + j], kZetas[k2 + h], kZetasQinv[k2 + h]);
    }
  }
}

void InverseFirstLayers(Poly& f) {
  for (int g = 0; g < kN / 16; ++g) {
    InverseGroup(f.c + 16 * g, kInverse2, g);
    InverseGroup(f.c + 16 * g, kInverse4, g);
  }
}

void NttPortable(Poly& f) {
  ForwardLayer<128>(f);
  ForwardLayer<64>(f);
  ForwardLayer<32>(f);
  ForwardLayer<16>(f);
  ForwardLayer<8>(f);
  ForwardLastLayers(f);
  Reduce(f);
}

void InvNttPortable(Poly& f) {
  InverseFirstLayers(f);
  InverseLayer<8>(f);
  InverseLayer<16>(f);
  InverseLayer<32>(f);
  InverseLayer<64>(f);
  InverseLayer<128>(f);
  for (auto& c : f.c) c = FqMul(c, kInvNttScale);
}

void BaseMulAccPortable(Poly& r, const PolyVec& a, const PolyVec& b) {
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

}  // namespace

void Ntt(Poly& f) {
  if (cpu::Enabled(cpu::kAvx2)) {
    NttAvx2(f);
  } else {
    NttPortable(f);
  }
}

void InvNtt(Poly& f) {
  if (cpu::Enabled(cpu::kAvx2)) {
    InvNttAvx2(f);
  } else {
    InvNttPortable(f);
  }
}

void BaseMulAcc(Poly& r, const PolyVec& a, const PolyVec& b) {
  if (cpu::Enabled(cpu::kAvx2)) {
    BaseMulAccAvx2(r, a, b);
  } else {
    BaseMulAccPortable(r, a, b);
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
