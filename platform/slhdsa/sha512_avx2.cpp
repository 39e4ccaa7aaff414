// SHA-512 on four independent blocks at once with AVX2: word t of the four
// message schedules is one 256-bit register, and so is each state word.
#include <immintrin.h>

#include <cstring>

#include "platform/slhdsa/sha2.h"

namespace veltra::platform::slhdsa::detail {
namespace {

#define VELTRA_AVX2 [[gnu::target("avx2")]]
#define VELTRA_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

// AVX2 has no 64-bit rotate, so a general count takes two shifts and an OR; the SHA-512 sigmas use
// it for every rotation they need.
VELTRA_AVX2_INLINE __m256i Ror(__m256i x, int r) {
  if (r == 8) {
    // A whole-byte rotation is one shuffle.
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5,
                                                   6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
  }
  return _mm256_or_si256(_mm256_srli_epi64(x, r), _mm256_slli_epi64(x, 64 - r));
}

VELTRA_AVX2_INLINE __m256i Xor3(__m256i a, __m256i b, __m256i c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }

// Big-endian 64-bit words of the four blocks, word t of each in w[t].
VELTRA_AVX2_INLINE void LoadWords(__m256i w[16], const uint8_t* const blocks[4]) {
  // The shuffle works inside each 128-bit half, so the byte-reversing pattern for two words is
  // written out twice.
  const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                         15, 14, 13, 12, 11, 10, 9, 8);
  for (int t = 0; t < 16; t += 4) {
    // Words t..t+3 of each block, then a 4 x 4 transpose.
    __m256i r[4];
    // r[k] holds four words of block k, read without any alignment demand: for t = 4 the load
    // covers bytes 32 to 63.
    for (int k = 0; k < 4; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[k] + 8 * t));
    // Unpacking also stays inside the halves: t0 gets words t and t+2 of blocks 0 and 1, t1 gets
    // words t+1 and t+3, and t2 and t3 do the same for blocks 2 and 3.
    const __m256i t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
    // Selector 0x20 joins the low halves and 0x31 the high ones, so t0 with t2 gives word t here
    // and word t+2 below, with the blocks in order 0 to 3.
    w[t] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(t0, t2, 0x20), bswap);
    w[t + 1] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(t1, t3, 0x20), bswap);
    w[t + 2] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(t0, t2, 0x31), bswap);
    w[t + 3] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(t1, t3, 0x31), bswap);
  }
}

}  // namespace

// The blocks are read in full before the first store, so an output may overlap an input. The
// caller has to make sure the processor has AVX2.
VELTRA_AVX2 void Sha512Avx2(const uint64_t state[8], const uint8_t* const blocks[4], uint8_t* const out[4]) {
  __m256i w[16];
  LoadWords(w, blocks);
  __m256i s[8];
  // The four lanes share one starting state, so each word is broadcast. s stays unchanged through
  // the rounds because the final addition needs it.
  for (int i = 0; i < 8; ++i) s[i] = _mm256_set1_epi64x(static_cast<long long>(state[i]));
  __m256i a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
  // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), where b ^ c is the previous
  // round's a ^ b.
  __m256i b_xor_c = _mm256_xor_si256(b, c);
#pragma GCC unroll 80
  for (int t = 0; t < 80; ++t) {
    if (t >= 16) {
      // w is a ring of 16 words, and slot t & 15 still holds W[t-16] until it is overwritten. At t
      // = 16 slot 0 becomes W[0] + sigma0(W[1]) + W[9] + sigma1(W[14]).
      const __m256i w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
      const __m256i s0 = Xor3(Ror(w15, 1), Ror(w15, 8), _mm256_srli_epi64(w15, 7));
      const __m256i s1 = Xor3(Ror(w2, 19), Ror(w2, 61), _mm256_srli_epi64(w2, 6));
      w[t & 15] = _mm256_add_epi64(_mm256_add_epi64(w[t & 15], s0), _mm256_add_epi64(w[(t - 7) & 15], s1));
    }
    const __m256i sum1 = Xor3(Ror(e, 14), Ror(e, 18), Ror(e, 41));
    // andnot complements its first operand, so this is (e & f) ^ (~e & g).
    const __m256i ch = _mm256_xor_si256(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
    const __m256i k = _mm256_set1_epi64x(static_cast<long long>(sha2::kK512[t]));
    const __m256i t1 =
        _mm256_add_epi64(_mm256_add_epi64(h, sum1), _mm256_add_epi64(_mm256_add_epi64(ch, k), w[t & 15]));
    const __m256i sum0 = Xor3(Ror(a, 28), Ror(a, 34), Ror(a, 39));
    const __m256i a_xor_b = _mm256_xor_si256(a, b);
    const __m256i maj = _mm256_xor_si256(b, _mm256_and_si256(a_xor_b, b_xor_c));
    // After the shift below, this round's a and b are the next round's b and c, so their XOR
    // carries over.
    b_xor_c = a_xor_b;
    // The moves run from h upwards so that each register is read before it is replaced; e in
    // particular needs d before d takes c.
    h = g;
    g = f;
    f = e;
    e = _mm256_add_epi64(d, t1);
    d = c;
    c = b;
    b = a;
    a = _mm256_add_epi64(t1, _mm256_add_epi64(sum0, maj));
  }
  // Words 0-3 of the new state of each block, big-endian.
  const __m256i r0 = _mm256_add_epi64(s[0], a), r1 = _mm256_add_epi64(s[1], b);
  // Only a to d get the starting state added back, as the output stops at 32 bytes; e to h are
  // dropped.
  const __m256i r2 = _mm256_add_epi64(s[2], c), r3 = _mm256_add_epi64(s[3], d);
  const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
  const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                         15, 14, 13, 12, 11, 10, 9, 8);
  // The transpose run the other way: each entry gathers a, b, c and d of one block, and the list
  // order matches out[0] to out[3].
  const __m256i lanes[4] = {_mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
                            _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
  for (int k = 0; k < 4; ++k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k]), _mm256_shuffle_epi8(lanes[k], bswap));
  }
  // Clearing the upper register halves spares later SSE code the transition penalty.
  _mm256_zeroupper();
}

}  // namespace veltra::platform::slhdsa::detail
