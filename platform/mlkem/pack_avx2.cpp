// The encodings, compressions and the message conversion with AVX2,
// sixteen coefficients per step. Each computes what its portable twin in
// pack.cpp does: the same reductions (avx2.h), and for compression the same
// multiplication by ceil(2^40 / q), done on 32-bit lanes into 64 bits.
#include <array>
#include <cstring>

#include "platform/mlkem/avx2.h"

namespace veltra::platform::mlkem::internal {
namespace {

constexpr int8_t kZ = -1;  // a shuffle index that yields a zero byte

// Canonical: the Barrett representative, plus q where it is negative.
VELTRA_AVX2_INLINE __m256i Canonical16(__m256i a) {
  const __m256i r = avx2::Barrett(a);
  return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), _mm256_set1_epi16(kQ)));
}

// Compress to d bits of sixteen canonical values: (x 2^d + (q - 1) / 2)
// ceil(2^40 / q) / 2^40 mod 2^d.
template <int D>
VELTRA_AVX2_INLINE __m256i Compress16(__m256i x) {
  constexpr uint32_t kRecip = static_cast<uint32_t>(((uint64_t{1} << 40) + kQ - 1) / kQ);
  const __m256i recip = _mm256_set1_epi64x(kRecip);
  const __m256i round = _mm256_set1_epi32(kQ / 2);
  __m256i halves[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i x32 = _mm256_cvtepu16_epi32(h == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1));
    const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(x32, D), round);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, recip), 40);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), recip), 40);
    halves[h] = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  }
  // packus works per 128-bit half; the 64-bit permute restores the order.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(halves[0], halves[1]), 0xD8);
  return _mm256_and_si256(packed, _mm256_set1_epi16((1 << D) - 1));
}

// (y q + 2^(d-1)) / 2^d as one rounding high multiply: y 2^(15-d) q
// rounded by 2^15 (y 2^(15-d) stays below 2^15).
template <int D>
VELTRA_AVX2_INLINE __m256i Decompress16(__m256i y) {
  return _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 15 - D), _mm256_set1_epi16(kQ));
}

// Sixteen 12-bit fields from 24 bytes, lane 2k from bytes 3k and 3k + 1,
// lane 2k + 1 from bytes 3k + 1 and 3k + 2 (the rejection sampler's layout).
VELTRA_AVX2_INLINE __m256i Unpack12(const uint8_t* in) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i raw = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  const __m256i pairs = _mm256_shuffle_epi8(raw, gather);
  return _mm256_blend_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0x0FFF)), _mm256_srli_epi16(pairs, 4), 0xAA);
}

// Shuffle indexes that put, into each 32-bit lane k of a 128-bit half, the
// bytes holding the d-bit field `first + k` of the input (which begins at
// byte `base`), and the shifts that bring the field down.
struct Gather32 {
  alignas(32) int8_t index[32];
  alignas(32) int32_t shift[8];
};

constexpr Gather32 MakeGather32(int d, int first, int base) {
  Gather32 g{};
  for (int k = 0; k < 8; ++k) {
    const int bit = d * (first + k);
    g.shift[k] = bit % 8;
    for (int j = 0; j < 4; ++j) {
      const int byte = bit / 8 + j - base;
      const bool needed = 8 * j < g.shift[k] + d;
      // Each 128-bit half shuffles within itself: lanes 4-7 index their
      // own copy of the same 16 bytes.
      g.index[4 * k + j] = static_cast<int8_t>(needed ? byte : kZ);
    }
  }
  return g;
}

// 11-bit fields 0-7 come from bytes 0-15 of a group, 8-15 from bytes 6-21.
constexpr Gather32 kGather11Lo = MakeGather32(11, 0, 0), kGather11Hi = MakeGather32(11, 8, 6);

VELTRA_AVX2_INLINE __m256i Fields11(__m128i bytes, const Gather32& g) {
  const __m256i both = _mm256_set_m128i(bytes, bytes);
  const __m256i gathered = _mm256_shuffle_epi8(both, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.index)));
  const __m256i shifted = _mm256_srlv_epi32(gathered, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.shift)));
  return _mm256_and_si256(shifted, _mm256_set1_epi32(0x7FF));
}

}  // namespace

VELTRA_AVX2 void Encode12Avx2(uint8_t* out, const Poly& f) {
  // Pairs become 24-bit values in 32-bit lanes; their three low bytes are
  // then gathered to the front of each half and the halves joined.
  const __m256i bytes3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i v = Canonical16(avx2::Load(f.c + 16 * w));
    const __m256i pairs = _mm256_madd_epi16(v, _mm256_set1_epi32(1 | 1 << 28));  // v0 + v1 2^12
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pairs, bytes3), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24 * w), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 24 * w + 16), _mm256_extracti128_si256(packed, 1));
  }
}

VELTRA_AVX2 bool Decode12Avx2(Poly& f, const uint8_t* in) {
  const __m256i q = _mm256_set1_epi16(kQ);
  __m256i too_big = _mm256_setzero_si256();
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i v = Unpack12(in + 24 * w);
    too_big = _mm256_or_si256(too_big, _mm256_cmpgt_epi16(v, _mm256_set1_epi16(kQ - 1)));
    const __m256i diff = _mm256_sub_epi16(v, q);
    avx2::Store(f.c + 16 * w, _mm256_add_epi16(diff, _mm256_and_si256(_mm256_srai_epi16(diff, 15), q)));
  }
  return _mm256_testz_si256(too_big, too_big) != 0;
}

VELTRA_AVX2 void CompressUAvx2(uint8_t* out, const Poly& f) {
  // 16 fields of 11 bits: pairs into 22 bits, pairs of those into 44 bits
  // per 64-bit lane, then the two 44-bit values of each half into 11
  // bytes. The halves go out as overlapping 16-byte stores; the last group
  // goes through a buffer so nothing is written past the polynomial.
  const __m256i low_part = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ,  //
                                            0, 1, 2, 3, 4, 5, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ);
  const __m256i high_part = _mm256_setr_epi8(kZ, kZ, kZ, kZ, kZ, 8, 9, 10, 11, 12, 13, kZ, kZ, kZ, kZ, kZ,  //
                                             kZ, kZ, kZ, kZ, kZ, 8, 9, 10, 11, 12, 13, kZ, kZ, kZ, kZ, kZ);
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i y = Compress16<kDu>(Canonical16(avx2::Load(f.c + 16 * w)));
    const __m256i p22 = _mm256_madd_epi16(y, _mm256_set1_epi32(1 | 1 << 27));  // y0 + y1 2^11
    const __m256i p44 = _mm256_or_si256(_mm256_and_si256(p22, _mm256_set1_epi64x(0xFFFFFFFF)),
                                        _mm256_slli_epi64(_mm256_srli_epi64(p22, 32), 22));
    // The upper 44-bit value of each half starts at bit 44 = byte 5, bit 4.
    const __m256i moved = _mm256_sllv_epi64(p44, _mm256_setr_epi64x(0, 4, 0, 4));
    const __m256i bytes11 =
        _mm256_or_si256(_mm256_shuffle_epi8(moved, low_part), _mm256_shuffle_epi8(moved, high_part));
    uint8_t* dst = out + 22 * w;
    if (w + 1 < kN / 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes11));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 11), _mm256_extracti128_si256(bytes11, 1));
    } else {
      alignas(16) uint8_t last[27];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm256_castsi256_si128(bytes11));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last + 11), _mm256_extracti128_si256(bytes11, 1));
      std::memcpy(dst, last, 22);
    }
  }
}

VELTRA_AVX2 void DecompressUAvx2(Poly& f, const uint8_t* in) {
  for (int w = 0; w < kN / 16; ++w) {
    const uint8_t* src = in + 22 * w;
    const __m256i lo = Fields11(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), kGather11Lo);
    const __m256i hi = Fields11(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 6)), kGather11Hi);
    const __m256i y = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    avx2::Store(f.c + 16 * w, Decompress16<kDu>(y));
  }
}

VELTRA_AVX2 void CompressVAvx2(uint8_t* out, const Poly& f) {
  // 16 fields of 5 bits: pairs into 10 bits, pairs into 20, and the two
  // 20-bit values of each half into 5 bytes; the halves are then joined.
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i y = Compress16<kDv>(Canonical16(avx2::Load(f.c + 16 * w)));
    const __m256i p10 = _mm256_madd_epi16(y, _mm256_set1_epi32(1 | 1 << 21));  // y0 + y1 2^5
    const __m256i p20 = _mm256_or_si256(_mm256_and_si256(p10, _mm256_set1_epi64x(0xFFFFFFFF)),
                                        _mm256_slli_epi64(_mm256_srli_epi64(p10, 32), 10));
    const __m256i p40 = _mm256_or_si256(p20, _mm256_slli_epi64(_mm256_srli_si256(p20, 8), 20));
    const __m128i lo = _mm256_castsi256_si128(p40), hi = _mm256_extracti128_si256(p40, 1);
    const uint64_t bits = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)) & 0xFFFFFFFFFF;
    const uint64_t bits_hi = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)) & 0xFFFFFFFFFF;
    uint8_t group[10];
    for (int b = 0; b < 5; ++b) {
      group[b] = static_cast<uint8_t>(bits >> (8 * b));
      group[5 + b] = static_cast<uint8_t>(bits_hi >> (8 * b));
    }
    std::memcpy(out + 10 * w, group, 10);
  }
}

VELTRA_AVX2 void DecompressVAvx2(Poly& f, const uint8_t* in) {
  // Each 5-bit field lies within two bytes: gather them into its 16-bit
  // lane, move the field to the top by a multiplication (AVX2 has no
  // per-lane 16-bit shift) and shift it down.
  constexpr auto kTables = [] {
    struct T {
      alignas(32) int8_t index[32];
      alignas(32) int16_t scale[16];
    } t{};
    for (int k = 0; k < 16; ++k) {
      const int bit = 5 * k, byte = bit / 8, shift = bit % 8;
      // Lanes 8-15 live in the upper half, which holds bytes 5-9 from 0.
      const int local = k < 8 ? byte : byte - 5;
      t.index[2 * k] = static_cast<int8_t>(local);
      t.index[2 * k + 1] = static_cast<int8_t>(local + 1);
      t.scale[k] = static_cast<int16_t>(1 << (11 - shift));
    }
    return t;
  }();
  const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.index));
  const __m256i scale = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.scale));
  for (int w = 0; w < kN / 16; ++w) {
    uint8_t group[16] = {};
    std::memcpy(group, in + 10 * w, 10);
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    const __m256i both = _mm256_set_m128i(_mm_srli_si128(g, 5), g);
    const __m256i fields = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(both, index), scale), 11);
    avx2::Store(f.c + 16 * w, Decompress16<kDv>(fields));
  }
}

VELTRA_AVX2 void FromMessageAvx2(Poly& f, const uint8_t* m) {
  const __m256i bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                         static_cast<int16_t>(-32768));
  const __m256i half_q = _mm256_set1_epi16((kQ + 1) / 2);
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i word = _mm256_set1_epi16(static_cast<int16_t>(m[2 * w] | m[2 * w + 1] << 8));
    const __m256i set = _mm256_cmpeq_epi16(_mm256_and_si256(word, bits), bits);
    avx2::Store(f.c + 16 * w, _mm256_and_si256(set, half_q));
  }
}

VELTRA_AVX2 void ToMessageAvx2(uint8_t* m, const Poly& f) {
  // Compress to one bit is 1 exactly for x in [833, 2496], the values
  // nearer q/2 than 0 or q.
  for (int w = 0; w < kN / 16; ++w) {
    const __m256i t = _mm256_sub_epi16(Canonical16(avx2::Load(f.c + 16 * w)), _mm256_set1_epi16(833));
    const __m256i one = _mm256_andnot_si256(_mm256_cmpgt_epi16(_mm256_setzero_si256(), t),
                                            _mm256_cmpgt_epi16(_mm256_set1_epi16(1664), t));
    const uint32_t bits = _pext_u32(static_cast<uint32_t>(_mm256_movemask_epi8(one)), 0x55555555u);
    m[2 * w] = static_cast<uint8_t>(bits);
    m[2 * w + 1] = static_cast<uint8_t>(bits >> 8);
  }
}

}  // namespace veltra::platform::mlkem::internal
