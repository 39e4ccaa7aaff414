// Constant-time comparison and selection: the one place where a secret
// decides something (decapsulation's re-encryption check), done without a
// branch or an early exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltra::platform::mlkem::internal {

// Hides a value from the optimiser so that it cannot turn the mask
// arithmetic below back into a branch.
inline uint8_t ValueBarrier(uint8_t x) {
  __asm__("" : "+r"(x));
  return x;
}

// 0xFF when a and b (of equal length) hold the same bytes, else 0x00.
inline uint8_t EqualMask(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  // diff - 1 borrows into bit 8 only when diff is zero.
  const uint32_t borrow = (static_cast<uint32_t>(ValueBarrier(diff)) - 1) >> 8;
  return static_cast<uint8_t>(borrow & 0xFF);
}

// out = mask ? if_set : if_clear, byte by byte, for mask 0xFF or 0x00.
inline void Select(std::span<uint8_t> out, std::span<const uint8_t> if_set, std::span<const uint8_t> if_clear,
                   uint8_t mask) {
  const uint8_t m = ValueBarrier(mask);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>((if_set[i] & m) | (if_clear[i] & static_cast<uint8_t>(~m)));
  }
}

}  // namespace veltra::platform::mlkem::internal
