// The transforms and the base multiplication with AVX2, sixteen
// coefficients per register. The layers of distance 16 and more pair whole
// registers; the last three pair coefficients within a register, so the
// registers are first regrouped (128-bit, then 64-bit, then 32-bit halves
// traded between a pair) such that each butterfly again pairs two whole
// registers, and regrouped back at the end. Every step does what the
// portable loops in ntt.cpp do, in the same order per coefficient.
#include <array>

#include "platform/mlkem/avx2.h"
#include "platform/mlkem/zetas.h"

namespace veltra::platform::mlkem::internal {
namespace {

// One twiddle factor per lane for the in-register layers: for register
// pair m, lane l belongs to butterfly block (16 / group) m + l / group,
// where group is the number of lanes per block (8, 4, 2).
struct LaneZetas {
  alignas(32) int16_t z[8][16];
  alignas(32) int16_t zq[8][16];  // z * q^-1 mod 2^16
};

constexpr LaneZetas MakeLaneZetas(int base, int group, bool inverse) {
  LaneZetas t{};
  for (int m = 0; m < 8; ++m) {
    for (int l = 0; l < 16; ++l) {
      const int block = (16 / group) * m + l / group;
      const int16_t z = kZetas[inverse ? 2 * base - 1 - block : base + block];
      t.z[m][l] = z;
      t.zq[m][l] = static_cast<int16_t>(z * kQInv);
    }
  }
  return t;
}

constexpr LaneZetas kFwd8 = MakeLaneZetas(16, 8, false), kFwd4 = MakeLaneZetas(32, 4, false),
                    kFwd2 = MakeLaneZetas(64, 2, false);
constexpr LaneZetas kInv8 = MakeLaneZetas(16, 8, true), kInv4 = MakeLaneZetas(32, 4, true),
                    kInv2 = MakeLaneZetas(64, 2, true);

// kGammas on the odd lanes, where the base multiplication needs them.
constexpr std::array<int16_t, kN> kOddGammas = [] {
  std::array<int16_t, kN> g{};
  for (int i = 0; i < kN / 2; ++i) g[2 * i + 1] = kGammas[i];
  return g;
}();

struct Zeta {
  __m256i z, zq;
};

VELTRA_AVX2_INLINE Zeta Broadcast(int k) {
  return {_mm256_set1_epi16(kZetas[k]), _mm256_set1_epi16(static_cast<int16_t>(kZetas[k] * kQInv))};
}

VELTRA_AVX2_INLINE Zeta Lanes(const LaneZetas& t, int m) { return {avx2::Load(t.z[m]), avx2::Load(t.zq[m])}; }

// Cooley-Tukey: (lo, hi) -> (lo + zeta hi, lo - zeta hi).
VELTRA_AVX2_INLINE void Forward(__m256i& lo, __m256i& hi, Zeta z) {
  const __m256i t = avx2::FqMul(hi, z.z, z.zq);
  hi = _mm256_sub_epi16(lo, t);
  lo = _mm256_add_epi16(lo, t);
}

// Gentleman-Sande: (lo, hi) -> (Barrett(lo + hi), zeta (hi - lo)).
VELTRA_AVX2_INLINE void Inverse(__m256i& lo, __m256i& hi, Zeta z) {
  const __m256i t = lo;
  lo = avx2::Barrett(_mm256_add_epi16(t, hi));
  hi = avx2::FqMul(_mm256_sub_epi16(hi, t), z.z, z.zq);
}

// The three regroupings; each is its own inverse.
VELTRA_AVX2_INLINE void Trade128(__m256i& a, __m256i& b) {
  const __m256i x = _mm256_permute2x128_si256(a, b, 0x20), y = _mm256_permute2x128_si256(a, b, 0x31);
  a = x;
  b = y;
}
VELTRA_AVX2_INLINE void Trade64(__m256i& a, __m256i& b) {
  const __m256i x = _mm256_unpacklo_epi64(a, b), y = _mm256_unpackhi_epi64(a, b);
  a = x;
  b = y;
}
VELTRA_AVX2_INLINE void Trade32(__m256i& a, __m256i& b) {
  const __m256i x = _mm256_blend_epi32(a, _mm256_slli_epi64(b, 32), 0xAA);
  const __m256i y = _mm256_blend_epi32(_mm256_srli_epi64(a, 32), b, 0xAA);
  a = x;
  b = y;
}

}  // namespace

VELTRA_AVX2 void NttAvx2(Poly& f) {
  __m256i v[16];
  for (int i = 0; i < 16; ++i) v[i] = avx2::Load(f.c + 16 * i);
  for (int i = 0; i < 8; ++i) Forward(v[i], v[i + 8], Broadcast(1));
  for (int i = 0; i < 4; ++i) {
    Forward(v[i], v[i + 4], Broadcast(2));
    Forward(v[i + 8], v[i + 12], Broadcast(3));
  }
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 2; ++i) Forward(v[4 * b + i], v[4 * b + i + 2], Broadcast(4 + b));
  }
  for (int b = 0; b < 8; ++b) Forward(v[2 * b], v[2 * b + 1], Broadcast(8 + b));
  for (int m = 0; m < 8; ++m) {
    __m256i a = v[2 * m], b = v[2 * m + 1];
    Trade128(a, b);
    Forward(a, b, Lanes(kFwd8, m));
    Trade64(a, b);
    Forward(a, b, Lanes(kFwd4, m));
    Trade32(a, b);
    Forward(a, b, Lanes(kFwd2, m));
    Trade32(a, b);
    Trade64(a, b);
    Trade128(a, b);
    avx2::Store(f.c + 32 * m, avx2::Barrett(a));
    avx2::Store(f.c + 32 * m + 16, avx2::Barrett(b));
  }
}

VELTRA_AVX2 void InvNttAvx2(Poly& f) {
  __m256i v[16];
  for (int m = 0; m < 8; ++m) {
    __m256i a = avx2::Load(f.c + 32 * m), b = avx2::Load(f.c + 32 * m + 16);
    Trade128(a, b);
    Trade64(a, b);
    Trade32(a, b);
    Inverse(a, b, Lanes(kInv2, m));
    Trade32(a, b);
    Inverse(a, b, Lanes(kInv4, m));
    Trade64(a, b);
    Inverse(a, b, Lanes(kInv8, m));
    Trade128(a, b);
    v[2 * m] = a;
    v[2 * m + 1] = b;
  }
  for (int b = 0; b < 8; ++b) Inverse(v[2 * b], v[2 * b + 1], Broadcast(15 - b));
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 2; ++i) Inverse(v[4 * b + i], v[4 * b + i + 2], Broadcast(7 - b));
  }
  for (int i = 0; i < 4; ++i) {
    Inverse(v[i], v[i + 4], Broadcast(3));
    Inverse(v[i + 8], v[i + 12], Broadcast(2));
  }
  for (int i = 0; i < 8; ++i) Inverse(v[i], v[i + 8], Broadcast(1));
  const __m256i scale = _mm256_set1_epi16(kInvNttScale);
  for (int i = 0; i < 16; ++i) avx2::Store(f.c + 16 * i, avx2::FqMul(v[i], scale));
}

// Per pair of coefficients, c0 = a0 b0 + FqMul(a1, b1) gamma and
// c1 = a0 b1 + a1 b0: each is one multiply-add of 16-bit pairs into 32
// bits, summed over the vector and reduced once, as in BaseMulAcc.
VELTRA_AVX2 void BaseMulAccAvx2(Poly& r, const PolyVec& a, const PolyVec& b) {
  for (int w = 0; w < 16; ++w) {
    const __m256i gammas = avx2::Load(kOddGammas.data() + 16 * w);
    __m256i c0 = _mm256_setzero_si256(), c1 = _mm256_setzero_si256();
    for (int v = 0; v < kK; ++v) {
      const __m256i x = avx2::Load(a.p[v].c + 16 * w), y = avx2::Load(b.p[v].c + 16 * w);
      const __m256i x1y1 = avx2::FqMul(x, y);
      c0 = _mm256_add_epi32(c0,
                            _mm256_madd_epi16(_mm256_blend_epi16(x, x1y1, 0xAA), _mm256_blend_epi16(y, gammas, 0xAA)));
      const __m256i y_swapped = _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_srli_epi32(y, 16));
      c1 = _mm256_add_epi32(c1, _mm256_madd_epi16(x, y_swapped));
    }
    const __m256i lo = avx2::MontgomeryReduce32(c0), hi = avx2::MontgomeryReduce32(c1);
    avx2::Store(r.c + 16 * w, avx2::Barrett(_mm256_blend_epi16(lo, _mm256_slli_epi32(hi, 16), 0xAA)));
  }
}

}  // namespace veltra::platform::mlkem::internal
