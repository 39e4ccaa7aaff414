// The four-way Keccak-f[1600] of keccak4_avx2.cpp with the 256-bit forms
// of two AVX-512 instructions: a rotation is one vprolq instead of two
// shifts and an OR, and the five-way XOR of theta and the and-not-XOR of
// chi are three-input logic (vpternlogq). With 32 vector registers the
// state and the round's temporaries stay out of memory. The same rounds
// also permute a lone state (the sponges of keccak.cpp), one lane of each
// register used. Compiled for AVX-512 by function attribute only, like the
// AVX2 file.
#include <immintrin.h>

#include "platform/keccak/constants.h"
#include "platform/keccak/keccak4.h"

namespace veltra::platform::keccak::internal {
namespace {

#define VELTRA_AVX512 [[gnu::target("avx2,avx512f,avx512vl"), gnu::always_inline]] inline

// Truth tables of vpternlogq over (a, b, c): a ^ b ^ c, and a ^ (~b & c).
constexpr int kXor3 = 0x96;
constexpr int kChi = 0xD2;

VELTRA_AVX512 __m256i Xor3(__m256i a, __m256i b, __m256i c) { return _mm256_ternarylogic_epi64(a, b, c, kXor3); }

template <int R>
VELTRA_AVX512 __m256i Rotl(__m256i x) {
  if constexpr (R == 0) {
    return x;
  } else {
    return _mm256_rol_epi64(x, R);
  }
}

// The scalar round of keccak.cpp, word for word. The rotation counts are
// template arguments since vprolq takes its count as an immediate.
template <int Y>
VELTRA_AVX512 void Plane(const __m256i* a, const __m256i* d, __m256i* e) {
  constexpr int s0 = kPiSource[5 * Y], s1 = kPiSource[5 * Y + 1], s2 = kPiSource[5 * Y + 2];
  constexpr int s3 = kPiSource[5 * Y + 3], s4 = kPiSource[5 * Y + 4];
  const __m256i b0 = Rotl<kRho[s0]>(_mm256_xor_si256(a[s0], d[s0 % 5]));
  const __m256i b1 = Rotl<kRho[s1]>(_mm256_xor_si256(a[s1], d[s1 % 5]));
  const __m256i b2 = Rotl<kRho[s2]>(_mm256_xor_si256(a[s2], d[s2 % 5]));
  const __m256i b3 = Rotl<kRho[s3]>(_mm256_xor_si256(a[s3], d[s3 % 5]));
  const __m256i b4 = Rotl<kRho[s4]>(_mm256_xor_si256(a[s4], d[s4 % 5]));
  e[5 * Y] = _mm256_ternarylogic_epi64(b0, b1, b2, kChi);
  e[5 * Y + 1] = _mm256_ternarylogic_epi64(b1, b2, b3, kChi);
  e[5 * Y + 2] = _mm256_ternarylogic_epi64(b2, b3, b4, kChi);
  e[5 * Y + 3] = _mm256_ternarylogic_epi64(b3, b4, b0, kChi);
  e[5 * Y + 4] = _mm256_ternarylogic_epi64(b4, b0, b1, kChi);
}

VELTRA_AVX512 void Round(const __m256i* a, __m256i* e, uint64_t rc) {
  __m256i c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = Xor3(Xor3(a[x], a[x + 5], a[x + 10]), a[x + 15], a[x + 20]);
  __m256i d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) d[x] = _mm256_xor_si256(c[(x + 4) % 5], Rotl<1>(c[(x + 1) % 5]));
  Plane<0>(a, d, e);
  Plane<1>(a, d, e);
  Plane<2>(a, d, e);
  Plane<3>(a, d, e);
  Plane<4>(a, d, e);
  e[0] = _mm256_xor_si256(e[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
}

VELTRA_AVX512 void Rounds(__m256i* a) {
  __m256i e[25];
#pragma GCC unroll 1
  for (int round = 0; round < kRounds; round += 2) {
    Round(a, e, kRoundConstants[round]);
    Round(e, a, kRoundConstants[round + 1]);
  }
}

}  // namespace

[[gnu::target("avx2,avx512f,avx512vl")]] void Permute4Avx512(State4& s) {
  __m256i a[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[i]));
  Rounds(a);
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(s.lane[i]), a[i]);
  _mm256_zeroupper();
}

// One state in the low word of each register: the same instructions as
// four, which still take less time than the scalar rounds.
[[gnu::target("avx2,avx512f,avx512vl")]] void Permute1Avx512(uint64_t* lanes) {
  __m256i a[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) {
    a[i] = _mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + i)));
  }
  Rounds(a);
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + i), _mm256_castsi256_si128(a[i]));
  _mm256_zeroupper();
}

}  // namespace veltra::platform::keccak::internal
