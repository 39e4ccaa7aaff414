// Keccak-f[1600] on four states at once: lane i of the four states is one
// 256-bit word, so each step of a round is one instruction for all four.
// Compiled for AVX2 by function attribute, so this file adds no AVX2 code
// outside these functions and the binary still runs without AVX2.
#include <immintrin.h>

#include "platform/keccak/constants.h"
#include "platform/keccak/keccak4.h"

namespace veltra::platform::keccak::internal {
namespace {

#define VELTRA_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// Rotations by whole bytes are one byte shuffle instead of two shifts and
// an OR.
VELTRA_AVX2 __m256i Rotl(__m256i x, int r) {
  if (r == 8) {
    const __m256i k = _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1, 2, 3, 4, 5, 6, 15,
                                       8, 9, 10, 11, 12, 13, 14);
    return _mm256_shuffle_epi8(x, k);
  }
  if (r == 56) {
    const __m256i k = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7, 0, 9,
                                       10, 11, 12, 13, 14, 15, 8);
    return _mm256_shuffle_epi8(x, k);
  }
  if (r == 0) return x;
  // x + x is x << 1 on any vector port, where shifts have only some.
  if (r == 1) return _mm256_or_si256(_mm256_add_epi64(x, x), _mm256_srli_epi64(x, 63));
  return _mm256_or_si256(_mm256_slli_epi64(x, r), _mm256_srli_epi64(x, 64 - r));
}

// The scalar round of keccak.cpp, word for word.
VELTRA_AVX2 void Round(const __m256i* a, __m256i* e, uint64_t rc) {
  __m256i c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) {
    c[x] = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(a[x], a[x + 5]), _mm256_xor_si256(a[x + 10], a[x + 15])),
                            a[x + 20]);
  }
  __m256i d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) d[x] = _mm256_xor_si256(c[(x + 4) % 5], Rotl(c[(x + 1) % 5], 1));
#pragma GCC unroll 5
  for (int y = 0; y < 5; ++y) {
    __m256i b[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      const int src = kPiSource[x + 5 * y];
      b[x] = Rotl(_mm256_xor_si256(a[src], d[src % 5]), kRho[src]);
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      e[x + 5 * y] = _mm256_xor_si256(b[x], _mm256_andnot_si256(b[(x + 1) % 5], b[(x + 2) % 5]));
    }
  }
  e[0] = _mm256_xor_si256(e[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
}

}  // namespace

[[gnu::target("avx2")]] void Permute4Avx2(State4& s) {
  __m256i a[25], e[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[i]));
#pragma GCC unroll 1
  for (int round = 0; round < kRounds; round += 2) {
    Round(a, e, kRoundConstants[round]);
    Round(e, a, kRoundConstants[round + 1]);
  }
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(s.lane[i]), a[i]);
  _mm256_zeroupper();
}

// Copies the first `words` lanes of each of the four states to out[k],
// transposing 4 x 4 blocks of lanes in registers.
[[gnu::target("avx2")]] void ReadLanes4Avx2(const State4& s, size_t words, uint8_t* const out[4]) {
  size_t w = 0;
  for (; w + 4 <= words; w += 4) {
    const __m256i r0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[w]));
    const __m256i r1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[w + 1]));
    const __m256i r2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[w + 2]));
    const __m256i r3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lane[w + 3]));
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + 8 * w), _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + 8 * w), _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + 8 * w), _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[3] + 8 * w), _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  for (; w < words; ++w) {
    for (int k = 0; k < 4; ++k) __builtin_memcpy(out[k] + 8 * w, &s.lane[w][k], 8);
  }
  _mm256_zeroupper();
}

}  // namespace veltra::platform::keccak::internal
