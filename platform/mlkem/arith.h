// Modular reductions for q = 3329 without branches on the value.
#pragma once

#include <cstdint>

#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

inline constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16, as a signed value

// a * 2^-16 mod q for |a| < q * 2^15; |result| < q.
inline int16_t MontgomeryReduce(int32_t a) {
  const int16_t t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ) >> 16);
}

inline int16_t FqMul(int16_t a, int16_t b) { return MontgomeryReduce(static_cast<int32_t>(a) * b); }

// Centred representative of a mod q, in [-(q-1)/2, (q-1)/2].
inline int16_t BarrettReduce(int16_t a) {
  constexpr int32_t v = ((1 << 26) + kQ / 2) / kQ;
  const int16_t t = static_cast<int16_t>((v * a + (1 << 25)) >> 26);
  return static_cast<int16_t>(a - t * kQ);
}

// Representative in [0, q) of any int16_t value.
inline uint16_t Canonical(int16_t a) {
  int16_t r = BarrettReduce(a);
  r = static_cast<int16_t>(r + ((r >> 15) & kQ));
  return static_cast<uint16_t>(r);
}

}  // namespace veltra::platform::mlkem::internal
