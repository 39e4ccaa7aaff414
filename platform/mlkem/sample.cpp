// Sampling of polynomials: centred binomial noise and the uniform matrix
// entries by rejection.

#include <bit>
#include <cstring>

#include "platform/cpu/cpu.h"
#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

static_assert(std::endian::native == std::endian::little, "input words are read as little-endian");

// sample_avx2.cpp
int RejectSampleAvx2(int16_t* out, int n, std::span<const uint8_t, 168> block);
void CbdEta2Avx2(Poly& f, const uint8_t* bytes);

void CbdEta2(Poly& f, std::span<const uint8_t, 128> bytes) {
  if (cpu::Enabled(cpu::kAvx2)) return CbdEta2Avx2(f, bytes.data());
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

int RejectSample(int16_t* out, int n, std::span<const uint8_t, 168> block) {
  if (cpu::Enabled(cpu::kAvx2)) return RejectSampleAvx2(out, n, block);
  // Four 12-bit candidates from each six bytes, read as one little-endian
  // word; the last group's word is read two bytes early and shifted, so
  // nothing past the block is touched. A candidate is kept by advancing n
  // by the sign bit of d - q: no branch.
  for (size_t pos = 0; pos < block.size(); pos += 6) {
    uint64_t w;
    if (pos + 8 <= block.size()) {
      std::memcpy(&w, block.data() + pos, 8);
    } else {
      std::memcpy(&w, block.data() + pos - 2, 8);
      w >>= 16;
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const auto d = static_cast<uint32_t>(w >> (12 * k)) & 0xFFF;
      out[n] = static_cast<int16_t>(d);
      n += static_cast<int>((d - kQ) >> 31);
    }
  }
  return n;
}

}  // namespace veltra::platform::mlkem::internal
