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
  // The spilled copies on the stack are overwritten by the next call or the
  // next deep call chain; the caller's state is what it wipes.
  _mm256_zeroupper();
}

}  // namespace veltra::platform::keccak::internal
