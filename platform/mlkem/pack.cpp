// Encodings and compression of polynomials: one fixed kernel per width,
// working on groups of eight coefficients (8 d bits = d bytes), so every
// shift and byte position is a constant and no temporary array is needed.

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/cpu/cpu.h"
#include "platform/mlkem/arith.h"
#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

static_assert(std::endian::native == std::endian::little, "input words are read as little-endian");

// pack_avx2.cpp
void Encode12Avx2(uint8_t* out, const Poly& f);
bool Decode12Avx2(Poly& f, const uint8_t* in);
void CompressUAvx2(uint8_t* out, const Poly& f);
void DecompressUAvx2(Poly& f, const uint8_t* in);
void CompressVAvx2(uint8_t* out, const Poly& f);
void DecompressVAvx2(Poly& f, const uint8_t* in);
void FromMessageAvx2(Poly& f, const uint8_t* m);
void ToMessageAvx2(uint8_t* m, const Poly& f);

namespace {

bool Avx2() { return cpu::Enabled(cpu::kAvx2); }

// Writes eight d-bit values, least significant bit first, as d bytes.
// Fully unrolled, the loop leaves straight-line shifts and ORs.
template <int D>
inline void PackGroup(uint8_t* out, const uint16_t (&v)[8]) {
  uint32_t acc = 0;
  int bits = 0, o = 0;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    acc |= static_cast<uint32_t>(v[k]) << bits;
    bits += D;
#pragma GCC unroll 2
    while (bits >= 8) {
      out[o++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

template <int D>
inline void UnpackGroup(uint16_t (&v)[8], const uint8_t* in) {
  uint32_t acc = 0;
  int bits = 0, o = 0;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 2
    while (bits < D) {
      acc |= static_cast<uint32_t>(in[o++]) << bits;
      bits += 8;
    }
    v[k] = static_cast<uint16_t>(acc & ((1u << D) - 1));
    acc >>= D;
    bits -= D;
  }
}

// round(2^d / q * x) mod 2^d for x in [0, q). The division by q is a
// multiplication by ceil(2^40 / q) and a shift: exact for numerators below
// 2^24, and free of the division instruction whose timing depends on its
// operands.
template <int D>
inline uint16_t Compress(uint16_t x) {
  constexpr uint64_t kRecip = ((uint64_t{1} << 40) + kQ - 1) / kQ;
  const uint64_t n = (static_cast<uint64_t>(x) << D) + kQ / 2;
  return static_cast<uint16_t>(((n * kRecip) >> 40) & ((1u << D) - 1));
}

template <int D>
inline int16_t Decompress(uint16_t y) {
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (1u << (D - 1))) >> D);
}

// Compress<D> of a canonical x in 16-bit lanes, so that a loop of them
// vectorises: the high half of x 2^4 times m = round(2^(12+d) / q) is the
// quotient floor((x 2^d + (q - 1) / 2) / q) or one less (m errs by less
// than the rounding term), and the remainder against it, in [0, 2q) and
// so exact in wrapping 16-bit arithmetic, tells which. Equal to
// Compress<D> for every x in [0, q), for d = 5 and d = 11.
template <int D>
inline uint16_t CompressLane(uint16_t x) {
  constexpr uint16_t kM = static_cast<uint16_t>(((1u << (12 + D)) + kQ / 2) / kQ);
  const auto y = static_cast<uint16_t>((static_cast<uint32_t>(static_cast<uint16_t>(x << 4)) * kM) >> 16);
  const auto r = static_cast<int16_t>(static_cast<uint16_t>((x << D) + kQ / 2 - y * kQ));
  return static_cast<uint16_t>((y + (r >= kQ)) & ((1u << D) - 1));
}

// The values of a ciphertext part: first all 256, in a loop the
// vectoriser takes whole, then packed. They are what the ciphertext shows,
// so the array needs no wiping.
template <int D>
void CompressTo(uint8_t* out, const Poly& f) {
  static_assert(D == kDu || D == kDv);
  uint16_t v[kN];
  for (int i = 0; i < kN; ++i) v[i] = CompressLane<D>(Canonical(f.c[i]));
  for (int g = 0; g < kN / 8; ++g) {
    uint16_t group[8];
    std::memcpy(group, v + 8 * g, sizeof group);
    PackGroup<D>(out + D * g, group);
  }
}

template <int D>
void DecompressFrom(Poly& f, const uint8_t* in) {
  for (int g = 0; g < kN / 8; ++g) {
    uint16_t v[8];
    UnpackGroup<D>(v, in + D * g);
    for (int k = 0; k < 8; ++k) f.c[8 * g + k] = Decompress<D>(v[k]);
  }
}

}  // namespace

void Encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f) {
  if (Avx2()) return Encode12Avx2(out.data(), f);
  for (int i = 0; i < kN / 2; ++i) {
    const uint16_t a = Canonical(f.c[2 * i]), b = Canonical(f.c[2 * i + 1]);
    out[3 * i] = static_cast<uint8_t>(a);
    out[3 * i + 1] = static_cast<uint8_t>(a >> 8 | b << 4);
    out[3 * i + 2] = static_cast<uint8_t>(b >> 4);
  }
}

bool Decode12(Poly& f, std::span<const uint8_t, kPolyBytes> in) {
  if (Avx2()) return Decode12Avx2(f, in.data());
  // Gather the range check into one flag rather than leaving early, so that
  // decoding a secret key takes the same path for every key. Four
  // coefficients from each six bytes, read as one little-endian word; the
  // last word is read two bytes early and shifted, to stay inside `in`.
  uint32_t too_big = 0;
  for (int g = 0; g < kN / 4; ++g) {
    const size_t pos = 6 * static_cast<size_t>(g);
    uint64_t w;
    if (pos + 8 <= in.size()) {
      std::memcpy(&w, in.data() + pos, 8);
    } else {
      std::memcpy(&w, in.data() + pos - 2, 8);
      w >>= 16;
    }
    int16_t* c = f.c + 4 * g;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int32_t diff = static_cast<int32_t>((w >> (12 * k)) & 0xFFF) - kQ;  // negative when below q
      too_big |= static_cast<uint32_t>(~diff) >> 31;
      c[k] = static_cast<int16_t>(diff + ((diff >> 31) & kQ));  // v mod q, as v < 2q
    }
  }
  return too_big == 0;
}

void CompressU(std::span<uint8_t, kPolyDuBytes> out, const Poly& f) {
  if (Avx2()) return CompressUAvx2(out.data(), f);
  CompressTo<kDu>(out.data(), f);
}

void DecompressU(Poly& f, std::span<const uint8_t, kPolyDuBytes> in) {
  if (Avx2()) return DecompressUAvx2(f, in.data());
  DecompressFrom<kDu>(f, in.data());
}

void CompressV(std::span<uint8_t, kPolyDvBytes> out, const Poly& f) {
  if (Avx2()) return CompressVAvx2(out.data(), f);
  CompressTo<kDv>(out.data(), f);
}

void DecompressV(Poly& f, std::span<const uint8_t, kPolyDvBytes> in) {
  if (Avx2()) return DecompressVAvx2(f, in.data());
  DecompressFrom<kDv>(f, in.data());
}

void FromMessage(Poly& f, std::span<const uint8_t, 32> m) {
  if (Avx2()) return FromMessageAvx2(f, m.data());
  for (int i = 0; i < kN; ++i) {
    const int16_t bit = static_cast<int16_t>((m[i / 8] >> (i % 8)) & 1);
    f.c[i] = static_cast<int16_t>(-bit & ((kQ + 1) / 2));
  }
}

void ToMessage(std::span<uint8_t, 32> m, const Poly& f) {
  if (Avx2()) return ToMessageAvx2(m.data(), f);
  for (int b = 0; b < 32; ++b) {
    uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte | Compress<1>(Canonical(f.c[8 * b + k])) << k);
    m[b] = byte;
  }
}

}  // namespace veltra::platform::mlkem::internal
