// Sampling of polynomials: centred binomial noise and the uniform matrix
// entries by rejection.

#include "platform/cpu/cpu.h"
#include "platform/mlkem/poly.h"

namespace veltra::platform::mlkem::internal {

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
  for (size_t pos = 0; pos < block.size(); pos += 3) {
    const int16_t d1 = static_cast<int16_t>(block[pos] | (block[pos + 1] & 0x0F) << 8);
    const int16_t d2 = static_cast<int16_t>(block[pos + 1] >> 4 | block[pos + 2] << 4);
    out[n] = d1;
    n += d1 < kQ;
    out[n] = d2;
    n += d2 < kQ;
  }
  return n;
}

}  // namespace veltra::platform::mlkem::internal
