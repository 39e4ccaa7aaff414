// Rejection sampling with AVX2: sixteen candidates from 24 bytes per step,
// compared with q at once, and the accepted ones moved to the front of each
// 128-bit half by a byte shuffle looked up by their acceptance mask. The
// matrix is public (it is expanded from rho), so indexing the table by the
// mask shows nothing secret.
#include <array>

#include "platform/mlkem/avx2.h"

namespace veltra::platform::mlkem::internal {
namespace {

// For each 8-bit mask, the bytes of the accepted 16-bit lanes in order,
// then zeros (index 0x80).
constexpr std::array<std::array<uint8_t, 16>, 256> kCompact = [] {
  std::array<std::array<uint8_t, 16>, 256> t{};
  for (int m = 0; m < 256; ++m) {
    int o = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((m >> lane) & 1) {
        t[m][o++] = static_cast<uint8_t>(2 * lane);
        t[m][o++] = static_cast<uint8_t>(2 * lane + 1);
      }
    }
    while (o < 16) t[m][o++] = 0x80;
  }
  return t;
}();

}  // namespace

VELTRA_AVX2 int RejectSampleAvx2(int16_t* out, int n, std::span<const uint8_t, 168> block) {
  // In each half, lane 2k takes bytes 3k and 3k+1 (low 12 bits), lane 2k+1
  // bytes 3k+1 and 3k+2 (high 12 bits). The upper half starts 12 bytes in,
  // loaded from byte 8, hence the offset of 4.
  const __m256i gather = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i low12 = _mm256_set1_epi16(0x0FFF);
  const __m256i q = _mm256_set1_epi16(kQ);
  for (size_t pos = 0; pos < block.size(); pos += 24) {
    // Bytes 0-15 and 8-23 of the group: no read past the block's end.
    const __m256i raw = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + pos + 8)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + pos)));
    const __m256i pairs = _mm256_shuffle_epi8(raw, gather);
    const __m256i d = _mm256_blend_epi16(_mm256_and_si256(pairs, low12), _mm256_srli_epi16(pairs, 4), 0xAA);
    const uint32_t bytes = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(q, d)));
    const uint32_t mask = _pext_u32(bytes, 0x55555555u);  // one bit per lane
    const uint32_t lo = mask & 0xFF, hi = mask >> 8;
    const __m128i lo_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompact[lo].data()));
    const __m128i hi_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompact[hi].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(_mm256_castsi256_si128(d), lo_table));
    n += _mm_popcnt_u32(lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(_mm256_extracti128_si256(d, 1), hi_table));
    n += _mm_popcnt_u32(hi);
  }
  return n;
}

// Coefficient i is the difference of the two bit sums in nibble i of the
// input (low nibble first): sixteen bytes give 32 coefficients.
VELTRA_AVX2 void CbdEta2Avx2(Poly& f, const uint8_t* bytes) {
  const __m128i ones = _mm_set1_epi8(0x55), three = _mm_set1_epi8(3);
  for (int w = 0; w < 8; ++w) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * w));
    // Each 2-bit field of d holds the sum of a pair of input bits.
    const __m128i d = _mm_add_epi8(_mm_and_si128(x, ones), _mm_and_si128(_mm_srli_epi16(x, 1), ones));
    const __m128i lo = _mm_sub_epi8(_mm_and_si128(d, three), _mm_and_si128(_mm_srli_epi16(d, 2), three));
    const __m128i hi =
        _mm_sub_epi8(_mm_and_si128(_mm_srli_epi16(d, 4), three), _mm_and_si128(_mm_srli_epi16(d, 6), three));
    avx2::Store(f.c + 32 * w, _mm256_cvtepi8_epi16(_mm_unpacklo_epi8(lo, hi)));
    avx2::Store(f.c + 32 * w + 16, _mm256_cvtepi8_epi16(_mm_unpackhi_epi8(lo, hi)));
  }
}

}  // namespace veltra::platform::mlkem::internal
