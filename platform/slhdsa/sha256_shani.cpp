// SHA-256 with the SHA instructions: two rounds per instruction on the
// state held as (A, B, E, F) and (C, D, G, H), and the message schedule in
// four-word steps. Up to four independent blocks are interleaved, since one
// block alone waits on the rounds' latency.
#include <immintrin.h>

#include "platform/slhdsa/sha2.h"

namespace veltra::platform::slhdsa::detail {
namespace {

#define VELTRA_SHA [[gnu::target("sha,sse4.1")]]
#define VELTRA_SHA_INLINE [[gnu::target("sha,sse4.1"), gnu::always_inline]] inline

alignas(16) constexpr auto kK = sha2::kK256;

template <int N>
VELTRA_SHA_INLINE void Compress(__m128i abef, __m128i cdgh, const uint8_t* const blocks[], uint8_t* const out[]) {
  // Message words are big-endian.
  const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  __m128i m[N][4], s0[N], s1[N];
  for (int j = 0; j < N; ++j) {
    s0[j] = abef;
    s1[j] = cdgh;
    for (int i = 0; i < 4; ++i) {
      m[j][i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[j] + 16 * i)), bswap);
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(&kK[4 * r]));
    for (int j = 0; j < N; ++j) {
      __m128i wk = _mm_add_epi32(m[j][r % 4], k);
      s1[j] = _mm_sha256rnds2_epu32(s1[j], s0[j], wk);
      wk = _mm_shuffle_epi32(wk, 0x0E);
      s0[j] = _mm_sha256rnds2_epu32(s0[j], s1[j], wk);
      if (r < 12) {
        // W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16], four at a time.
        const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(m[j][r % 4], m[j][(r + 1) % 4]),
                                        _mm_alignr_epi8(m[j][(r + 3) % 4], m[j][(r + 2) % 4], 4));
        m[j][r % 4] = _mm_sha256msg2_epu32(x, m[j][(r + 3) % 4]);
      }
    }
  }
  for (int j = 0; j < N; ++j) {
    const __m128i x = _mm_add_epi32(s0[j], abef), y = _mm_add_epi32(s1[j], cdgh);
    // Back to a..h, then to big-endian bytes.
    const __m128i abef_words = _mm_shuffle_epi32(x, 0x1B), ghcd = _mm_shuffle_epi32(y, 0xB1);
    const __m128i abcd = _mm_blend_epi16(abef_words, ghcd, 0xF0), efgh = _mm_alignr_epi8(ghcd, abef_words, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j]), _mm_shuffle_epi8(abcd, bswap));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j] + 16), _mm_shuffle_epi8(efgh, bswap));
  }
}

}  // namespace

VELTRA_SHA void Sha256ShaNi(const uint32_t state[8], const uint8_t* const blocks[], uint8_t* const out[], int n) {
  // a..h to the instructions' (A, B, E, F) and (C, D, G, H).
  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  const __m128i abef = _mm_alignr_epi8(badc, hgfe, 8), cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);
  switch (n) {
    case 4:
      Compress<4>(abef, cdgh, blocks, out);
      break;
    case 3:
      Compress<3>(abef, cdgh, blocks, out);
      break;
    case 2:
      Compress<2>(abef, cdgh, blocks, out);
      break;
    case 1:
      Compress<1>(abef, cdgh, blocks, out);
      break;
    default:
      break;
  }
}

}  // namespace veltra::platform::slhdsa::detail
