// The constants of Keccak-f[1600], derived at compile time from their
// definitions in FIPS 202 rather than typed in.
#pragma once

#include <array>
#include <cstdint>

namespace veltra::platform::keccak::internal {

inline constexpr int kRounds = 24;

// rc(t): the output bit of the LFSR x^8 + x^6 + x^5 + x^4 + 1 after t steps.
constexpr bool Rc(int t) {
  if (t % 255 == 0) return true;
  unsigned r = 1;
  for (int i = 1; i <= t % 255; ++i) {
    r <<= 1;
    if (r & 0x100) r ^= 0x171;
  }
  return (r & 1) != 0;
}

// iota's round constants: bit 2^j - 1 of round i is rc(j + 7 i).
inline constexpr std::array<uint64_t, kRounds> kRoundConstants = [] {
  std::array<uint64_t, kRounds> rc{};
  for (int i = 0; i < kRounds; ++i) {
    for (int j = 0; j <= 6; ++j) {
      if (Rc(j + 7 * i)) rc[i] |= uint64_t{1} << ((1 << j) - 1);
    }
  }
  return rc;
}();

// rho's rotation of lane (x, y), at x + 5 y: (t + 1)(t + 2) / 2 along the
// walk (x, y) -> (y, 2x + 3y) from (1, 0).
inline constexpr std::array<int, 25> kRho = [] {
  std::array<int, 25> r{};
  int x = 1, y = 0;
  for (int t = 0; t < 24; ++t) {
    r[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const int nx = y;
    y = (2 * x + 3 * y) % 5;
    x = nx;
  }
  return r;
}();

// pi moves lane (x + 3y mod 5, x) to (x, y); kPiSource[x + 5 y] is the
// lane that lands at (x, y).
inline constexpr std::array<int, 25> kPiSource = [] {
  std::array<int, 25> p{};
  for (int x = 0; x < 5; ++x) {
    for (int y = 0; y < 5; ++y) p[x + 5 * y] = (x + 3 * y) % 5 + 5 * x;
  }
  return p;
}();

static_assert(kRoundConstants[0] == 1 && kRoundConstants[23] == 0x8000000080008008);
static_assert(kRho[1] == 1 && kRho[5 * 4 + 4] == 14);

}  // namespace veltra::platform::keccak::internal
