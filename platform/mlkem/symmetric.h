// The hash functions of ML-KEM on our own Keccak, and the samplings built
// on them. The matrix and the noise are many short independent SHAKE
// computations, so they run four at a time (keccak::RunFourWay); a long
// single hash that the same operation needs anyway (H(ek) when
// encapsulating, J(z || c) when decapsulating) rides along in a lane of the
// matrix run instead of taking its own time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

// H: SHA3-256.
void H(std::span<uint8_t, 32> out, std::span<const uint8_t> in);
// G: SHA3-512 of a || b.
void G(std::span<uint8_t, 64> out, std::span<const uint8_t> a, std::span<const uint8_t> b);

// A hash computed beside the matrix: SHA3-256 of `in` (H) or 32 bytes of
// SHAKE256 of in || in2 (J).
struct SideHash {
  enum Kind { kH, kJ } kind;
  std::span<const uint8_t> in, in2;
  std::span<uint8_t, 32> out;
};

using Matrix = PolyVec[kK];

// a[i].p[j] = A[i][j], or A[j][i] when transposed, where A[i][j] is sampled
// from SHAKE128(rho || j || i); `side`, when given, is computed in the
// same run.
void ExpandMatrix(Matrix& a, std::span<const uint8_t, 32> rho, bool transposed, const SideHash* side = nullptr);

// polys[i] gets the centred binomial sample of PRF(seed, first_nonce + i),
// that is of 128 bytes of SHAKE256(seed || nonce).
void SampleNoise(std::span<Poly* const> polys, std::span<const uint8_t, 32> seed, uint8_t first_nonce);

}  // namespace veltra::platform::mlkem::internal
