// Polynomial arithmetic of ML-KEM over Z_q[X]/(X^256 + 1), q = 3329.
//
// Coefficients are int16_t in a signed, not fully reduced form while being
// computed; Barrett and Montgomery reductions keep them in range without
// any branch or table index that depends on their value, since most of the
// polynomials here are secret. Encoding reduces them to [0, q) first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltra::platform::mlkem::internal {

inline constexpr int kN = 256;
inline constexpr int kQ = 3329;
inline constexpr int kK = 4;               // module rank of ML-KEM-1024
inline constexpr int kDu = 11;             // bits per coefficient of u in a ciphertext
inline constexpr int kDv = 5;              // bits per coefficient of v
inline constexpr size_t kPolyBytes = 384;  // 256 coefficients of 12 bits
inline constexpr size_t kPolyVecBytes = kPolyBytes * kK;
inline constexpr size_t kPolyDuBytes = 32 * kDu;
inline constexpr size_t kPolyDvBytes = 32 * kDv;

struct alignas(32) Poly {
  int16_t c[kN];
};

struct PolyVec {
  Poly p[kK];
};

// Forward transform in place; the output is Barrett-reduced.
void Ntt(Poly& f);
// Inverse transform of a product from BaseMulAcc, giving the plain
// (non-Montgomery) result; |output| < q.
void InvNtt(Poly& f);
// r = sum over i of a[i] * b[i] in the transform domain, carrying a factor
// 2^-16 (Montgomery); Barrett-reduced.
void BaseMulAcc(Poly& r, const PolyVec& a, const PolyVec& b);
// Multiplies by 2^16 mod q, undoing the factor BaseMulAcc leaves.
void ToMont(Poly& f);
void Add(Poly& r, const Poly& a);
void Sub(Poly& r, const Poly& a);  // r = r - a
void Reduce(Poly& f);

// 12-bit encoding of the canonical coefficients.
void Encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f);
// 12-bit decoding. Returns false when a coefficient is not below q; the
// coefficient is reduced anyway, as the decoding of a key must do.
[[nodiscard]] bool Decode12(Poly& f, std::span<const uint8_t, kPolyBytes> in);

void CompressU(std::span<uint8_t, kPolyDuBytes> out, const Poly& f);
void DecompressU(Poly& f, std::span<const uint8_t, kPolyDuBytes> in);
void CompressV(std::span<uint8_t, kPolyDvBytes> out, const Poly& f);
void DecompressV(Poly& f, std::span<const uint8_t, kPolyDvBytes> in);
void FromMessage(Poly& f, std::span<const uint8_t, 32> m);
void ToMessage(std::span<uint8_t, 32> m, const Poly& f);

// Centred binomial sample with eta = 2 from 128 PRF bytes.
void CbdEta2(Poly& f, std::span<const uint8_t, 128> bytes);

// Room past the 256th coefficient that RejectSample may write into: the
// candidates of one block beyond what is needed.
inline constexpr int kSampleSlack = 112;
// Uniform sampling in the transform domain: appends every 12-bit candidate
// below q of one 168-byte SHAKE128 block to out[n...] and returns the new
// count. Candidates are stored unconditionally and counted by comparison,
// so no branch depends on their values; out needs n + kSampleSlack values
// of room, and n must be below 256.
[[nodiscard]] int RejectSample(int16_t* out, int n, std::span<const uint8_t, 168> block);

}  // namespace veltra::platform::mlkem::internal
