// Vector forms of the reductions in arith.h, sixteen coefficients at a
// time, for the AVX2 kernels. Each computes exactly what its scalar twin
// does on every lane, so the AVX2 and portable paths agree bit for bit.
//
// Only for files whose functions carry VELTRA_AVX2: the helpers are always
// inlined into them, so no AVX2 code exists outside those functions.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/mlkem/arith.h"
#include "platform/mlkem/poly.h"

#define VELTRA_AVX2 [[gnu::target("avx2,bmi,bmi2,popcnt")]]
#define VELTRA_AVX2_INLINE [[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline

namespace veltra::platform::mlkem::internal::avx2 {

VELTRA_AVX2_INLINE __m256i Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VELTRA_AVX2_INLINE void Store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// FqMul lane by lane, with b_qinv = b * q^-1 mod 2^16 given: the low half of
// a * b * q^-1 is the Montgomery factor t, and (a b - t q) / 2^16 is the
// difference of the two high halves, as the low halves cancel.
VELTRA_AVX2_INLINE __m256i FqMul(__m256i a, __m256i b, __m256i b_qinv) {
  const __m256i t = _mm256_mullo_epi16(a, b_qinv);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(t, _mm256_set1_epi16(kQ)));
}

VELTRA_AVX2_INLINE __m256i FqMul(__m256i a, __m256i b) {
  return FqMul(a, b, _mm256_mullo_epi16(b, _mm256_set1_epi16(kQInv)));
}

// BarrettReduce: round(v a / 2^26) is the high half of v a, rounded by a
// further 10 bits (adding 2^25 before the shift cannot carry past what the
// discarded low half held).
VELTRA_AVX2_INLINE __m256i Barrett(__m256i a) {
  constexpr int16_t v = ((1 << 26) + kQ / 2) / kQ;
  const __m256i t =
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(a, _mm256_set1_epi16(v)), _mm256_set1_epi16(512)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, _mm256_set1_epi16(kQ)));
}

// MontgomeryReduce of eight 32-bit lanes; each result sits in the low half
// of its lane.
VELTRA_AVX2_INLINE __m256i MontgomeryReduce32(__m256i a) {
  const __m256i t = _mm256_and_si256(_mm256_mullo_epi16(a, _mm256_set1_epi16(kQInv)), _mm256_set1_epi32(0xFFFF));
  const __m256i tq = _mm256_madd_epi16(t, _mm256_set1_epi32(kQ));  // t sign-extended times q
  return _mm256_srai_epi32(_mm256_sub_epi32(a, tq), 16);
}

}  // namespace veltra::platform::mlkem::internal::avx2
