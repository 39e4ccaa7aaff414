// Encodings, compression and sampling of polynomials.

#include "platform/mlkem/poly.h"

#include <array>

#include <openssl/crypto.h>

#include "platform/mlkem/arith.h"

namespace veltra::platform::mlkem::internal {
namespace {

// Packs 256 values of d bits each, least significant bit first, into 32 * d
// bytes. The loop shape depends only on d, never on the values.
void Pack(std::span<uint8_t> out, const std::array<uint16_t, kN>& v, int d) {
  uint32_t acc = 0;
  int bits = 0;
  size_t o = 0;
  for (int i = 0; i < kN; ++i) {
    acc |= static_cast<uint32_t>(v[i]) << bits;
    bits += d;
    while (bits >= 8) {
      out[o++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

void Unpack(std::array<uint16_t, kN>& v, std::span<const uint8_t> in, int d) {
  const uint32_t mask = (1u << d) - 1;
  uint32_t acc = 0;
  int bits = 0;
  size_t o = 0;
  for (int i = 0; i < kN; ++i) {
    while (bits < d) {
      acc |= static_cast<uint32_t>(in[o++]) << bits;
      bits += 8;
    }
    v[i] = static_cast<uint16_t>(acc & mask);
    acc >>= d;
    bits -= d;
  }
}

// round(2^d / q * x) mod 2^d for x in [0, q). The division by q is a
// multiplication by ceil(2^40 / q) and a shift: exact for numerators below
// 2^24, and free of the division instruction whose timing depends on its
// operands.
inline uint16_t Compress(uint16_t x, int d) {
  constexpr uint64_t kRecip = ((uint64_t{1} << 40) + kQ - 1) / kQ;
  const uint64_t n = (static_cast<uint64_t>(x) << d) + kQ / 2;
  return static_cast<uint16_t>(((n * kRecip) >> 40) & ((1u << d) - 1));
}

inline int16_t Decompress(uint16_t y, int d) {
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (1u << (d - 1))) >> d);
}

void CompressTo(std::span<uint8_t> out, const Poly& f, int d) {
  std::array<uint16_t, kN> v;
  for (int i = 0; i < kN; ++i) v[i] = Compress(Canonical(f.c[i]), d);
  Pack(out, v, d);
  OPENSSL_cleanse(v.data(), sizeof v);
}

void DecompressFrom(Poly& f, std::span<const uint8_t> in, int d) {
  std::array<uint16_t, kN> v;
  Unpack(v, in, d);
  for (int i = 0; i < kN; ++i) f.c[i] = Decompress(v[i], d);
  OPENSSL_cleanse(v.data(), sizeof v);
}

}  // namespace

void Encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f) {
  std::array<uint16_t, kN> v;
  for (int i = 0; i < kN; ++i) v[i] = Canonical(f.c[i]);
  Pack(out, v, 12);
  OPENSSL_cleanse(v.data(), sizeof v);
}

bool Decode12(Poly& f, std::span<const uint8_t, kPolyBytes> in) {
  std::array<uint16_t, kN> v;
  Unpack(v, in, 12);
  // Gather the range check into one flag rather than leaving early, so that
  // decoding a secret key takes the same path for every key.
  uint32_t too_big = 0;
  for (int i = 0; i < kN; ++i) {
    const int32_t diff = static_cast<int32_t>(v[i]) - kQ;  // negative when below q
    too_big |= static_cast<uint32_t>(~diff) >> 31;
    const int32_t reduced = diff + ((diff >> 31) & kQ);  // v mod q, as v < 2q
    f.c[i] = static_cast<int16_t>(reduced);
  }
  OPENSSL_cleanse(v.data(), sizeof v);
  return too_big == 0;
}

void CompressU(std::span<uint8_t, kPolyDuBytes> out, const Poly& f) { CompressTo(out, f, kDu); }
void DecompressU(Poly& f, std::span<const uint8_t, kPolyDuBytes> in) { DecompressFrom(f, in, kDu); }
void CompressV(std::span<uint8_t, kPolyDvBytes> out, const Poly& f) { CompressTo(out, f, kDv); }
void DecompressV(Poly& f, std::span<const uint8_t, kPolyDvBytes> in) { DecompressFrom(f, in, kDv); }

void FromMessage(Poly& f, std::span<const uint8_t, 32> m) {
  for (int i = 0; i < kN; ++i) {
    const int16_t bit = static_cast<int16_t>((m[i / 8] >> (i % 8)) & 1);
    f.c[i] = static_cast<int16_t>(-bit & ((kQ + 1) / 2));
  }
}

void ToMessage(std::span<uint8_t, 32> m, const Poly& f) {
  for (auto& b : m) b = 0;
  for (int i = 0; i < kN; ++i) {
    m[i / 8] = static_cast<uint8_t>(m[i / 8] | (Compress(Canonical(f.c[i]), 1) << (i % 8)));
  }
}

void CbdEta2(Poly& f, std::span<const uint8_t, 128> bytes) {
  for (int w = 0; w < 32; ++w) {
    const uint32_t t = static_cast<uint32_t>(bytes[4 * w]) | static_cast<uint32_t>(bytes[4 * w + 1]) << 8 |
                       static_cast<uint32_t>(bytes[4 * w + 2]) << 16 | static_cast<uint32_t>(bytes[4 * w + 3]) << 24;
    // Each 2-bit field of d holds the sum of a pair of input bits.
    const uint32_t d = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
    for (int j = 0; j < 8; ++j) {
      const int16_t a = static_cast<int16_t>((d >> (4 * j)) & 3);
      const int16_t b = static_cast<int16_t>((d >> (4 * j + 2)) & 3);
      f.c[8 * w + j] = static_cast<int16_t>(a - b);
    }
  }
}

bool SampleNtt(Poly& f, Symmetric& sym, std::span<const uint8_t, 32> rho, uint8_t j, uint8_t i) {
  // Three SHAKE128 blocks give 336 candidates for the 256 coefficients and
  // suffice almost always; on a shortfall the longer output is asked for
  // again, which extends the same stream.
  constexpr size_t kRate = 168;
  constexpr size_t kMaxBlocks = 24;
  std::array<uint8_t, kRate * kMaxBlocks> buf;
  for (size_t blocks = 3; blocks <= kMaxBlocks; blocks *= 2) {
    const size_t len = blocks * kRate;
    if (!sym.Xof(std::span(buf).first(len), rho, j, i)) return false;
    int n = 0;
    for (size_t pos = 0; pos + 3 <= len && n < kN; pos += 3) {
      const uint16_t d1 = static_cast<uint16_t>(buf[pos] | (buf[pos + 1] & 0x0F) << 8);
      const uint16_t d2 = static_cast<uint16_t>(buf[pos + 1] >> 4 | buf[pos + 2] << 4);
      if (d1 < kQ) f.c[n++] = static_cast<int16_t>(d1);
      if (d2 < kQ && n < kN) f.c[n++] = static_cast<int16_t>(d2);
    }
    if (n == kN) return true;
  }
  return false;
}

}  // namespace veltra::platform::mlkem::internal
