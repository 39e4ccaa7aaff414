// Modular reductions for q = 3329 without branches on the value.
//
// Each is written with 16-bit high and low products, the form the
// vectoriser maps onto packed 16-bit multiplications; the comments give
// the plain 32-bit definition each one equals for every input.
#pragma once

#include <cstdint>

#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

inline constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16, as a signed value

// The high half of a 16 x 16-bit product, written in the pattern the
// vectoriser recognises as a packed high multiplication.
inline int16_t MulHi(int16_t a, int16_t b) { return static_cast<int16_t>((a * b) >> 16); }

// a * 2^-16 mod q for |a| < q * 2^15; |result| < q.
inline int16_t MontgomeryReduce(int32_t a) {
  const int16_t t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ) >> 16);
}

// MontgomeryReduce(a * b), given b_qinv = b * q^-1 mod 2^16: the low halves
// of a b and t q cancel, so the result is the difference of the high halves.
inline int16_t FqMul(int16_t a, int16_t b, int16_t b_qinv) {
  const int16_t t = static_cast<int16_t>(a * b_qinv);
  return static_cast<int16_t>(MulHi(a, b) - MulHi(t, kQ));
}

inline int16_t FqMul(int16_t a, int16_t b) { return FqMul(a, b, static_cast<int16_t>(b * kQInv)); }

// Centred representative of a mod q, in [-(q-1)/2, (q-1)/2]:
// a - round(v a / 2^26) q with v = round(2^26 / q). The rounding is the
// high half of v a shifted by 10 more bits with 2^9 added (what the low
// half held cannot carry into the result).
inline int16_t BarrettReduce(int16_t a) {
  constexpr int16_t v = ((1 << 26) + kQ / 2) / kQ;
  const int16_t t = static_cast<int16_t>((MulHi(a, v) + 512) >> 10);
  return static_cast<int16_t>(a - t * kQ);
}

// Representative in [0, q) of any int16_t value.
inline uint16_t Canonical(int16_t a) {
  int16_t r = BarrettReduce(a);
  r = static_cast<int16_t>(r + ((r >> 15) & kQ));
  return static_cast<uint16_t>(r);
}

}  // namespace veltra::platform::mlkem::internal
