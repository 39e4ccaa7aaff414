// SHA-256 and SHA-512 compressions for the tweakable hashes, several
// independent blocks at a time: with the SHA instructions (SHA-256) and
// with AVX2 (SHA-512), each chosen at run time. Every block starts from the
// same chaining value, the one after the public seed's padded block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veltra::platform::slhdsa::detail {

// The round constants of FIPS 180-4, derived at compile time: the first 64
// bits of the fractional parts of the cube roots of the first 80 primes
// (SHA-256 takes the first 32 bits of the first 64 of them).
namespace sha2 {

// 256-bit integers in 32-bit limbs, just enough to take cube roots of
// p * 2^192.
struct U256 {
  uint32_t w[8];
};

// a * b where a has na limbs and b has nb (the rest zero).
constexpr U256 Mul(const U256& a, int na, const U256& b, int nb) {
  U256 r{};
  for (int i = 0; i < na; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < nb && i + j < 8; ++j) {
      const uint64_t t = static_cast<uint64_t>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
      r.w[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (i + nb < 8) r.w[i + nb] = static_cast<uint32_t>(carry);
  }
  return r;
}

constexpr bool NotAbove(const U256& a, const U256& b) {
  for (int i = 7; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return true;
}

constexpr bool IsPrime(int p) {
  for (int d = 2; d * d <= p; ++d) {
    if (p % d == 0) return false;
  }
  return p >= 2;
}

// True when (whole + fraction / 2^64)^3 <= p, exactly.
constexpr bool CubeNotAbove(uint32_t whole, uint64_t fraction, int p) {
  const U256 r{{static_cast<uint32_t>(fraction), static_cast<uint32_t>(fraction >> 32), whole}};
  U256 target{};
  target.w[6] = static_cast<uint32_t>(p);  // p * 2^192
  return NotAbove(Mul(Mul(r, 3, r, 3), 6, r, 3), target);
}

// floor(cbrt(p) * 2^64) mod 2^64. A double gives the root to about 2^-50;
// the exact test then settles the last bits by bisection, which keeps the
// compile-time work small enough for every compiler's step limit.
constexpr uint64_t CubeRootFraction(int p) {
  double x = p;
  for (int i = 0; i < 64; ++i) x -= (x * x * x - p) / (3 * x * x);
  const auto whole = static_cast<uint32_t>(x);
  const auto estimate = static_cast<uint64_t>((x - whole) * 18446744073709551616.0);
  constexpr uint64_t kMargin = uint64_t{1} << 20;
  uint64_t lo = estimate > kMargin ? estimate - kMargin : 0;              // the root's fraction is at least lo
  uint64_t hi = estimate < ~kMargin ? estimate + kMargin : ~uint64_t{0};  // and at most hi
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if (CubeNotAbove(whole, mid, p)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

inline constexpr std::array<uint64_t, 80> kK512 = [] {
  std::array<uint64_t, 80> k{};
  for (int p = 2, n = 0; n < 80; ++p) {
    if (IsPrime(p)) k[n++] = CubeRootFraction(p);
  }
  return k;
}();

inline constexpr std::array<uint32_t, 64> kK256 = [] {
  std::array<uint32_t, 64> k{};
  for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(kK512[i] >> 32);
  return k;
}();

static_assert(kK512[0] == 0x428a2f98d728ae22 && kK512[79] == 0x6c44198c4a475817);
static_assert(kK256[0] == 0x428a2f98 && kK256[63] == 0xc67178f2);

}  // namespace sha2

// n SHA-256 compressions (n <= 4) of blocks[i] from `state` (the standard
// word order a..h); out[i] gets the resulting 32 bytes (the digest, as the
// blocks carry their own padding). Needs the SHA instructions.
void Sha256ShaNi(const uint32_t state[8], const uint8_t* const blocks[], uint8_t* const out[], int n);

// Four SHA-512 compressions of blocks[i] from `state`; out[i] gets the
// first 32 bytes of the result. Needs AVX2.
void Sha512Avx2(const uint64_t state[8], const uint8_t* const blocks[4], uint8_t* const out[4]);

}  // namespace veltra::platform::slhdsa::detail
