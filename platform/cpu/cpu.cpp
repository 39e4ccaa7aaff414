#include "platform/cpu/cpu.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace veltra::platform::cpu {
namespace {

unsigned Detect() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  const bool popcnt = (c & bit_POPCNT) != 0;
  // The wide registers are usable only when the operating system saves
  // them (OSXSAVE, and XCR0 with the SSE and AVX state bits).
  // AVX-512 instructions, even on 256-bit registers, also need the mask
  // and upper register state (bits 5 to 7).
  bool ymm = false, evex = false;
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm = (lo & 0x6) == 0x6;
    evex = (lo & 0xE6) == 0xE6;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return 0;
  unsigned f = 0;
  if (ymm && popcnt && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0) f |= kAvx2;
  if (sse41 && (b & bit_SHA) != 0) f |= kSha;
  if ((f & kAvx2) != 0 && evex && (b & bit_AVX512F) != 0 && (b & bit_AVX512VL) != 0) f |= kAvx512;
  return f;
#else
  return 0;
#endif
}

// The limit starts open.
std::atomic<unsigned> limit{kAllFeatures};

}  // namespace

namespace detail {
std::atomic<unsigned> enabled{kUnknown};

unsigned Refresh() {
  const unsigned e = Available() & limit.load();
  enabled.store(e);
  return e;
}
}  // namespace detail

unsigned Available() {
  static const unsigned features = Detect();
  return features;
}

ScopedLimit::ScopedLimit(unsigned mask) : previous_(limit.exchange(mask & kAllFeatures)) { detail::Refresh(); }

ScopedLimit::~ScopedLimit() {
  limit.store(previous_);
  detail::Refresh();
}

}  // namespace veltra::platform::cpu
