#include "platform/cpu/cpu.h"

#include <atomic>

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
  // The wide registers are usable only when the operating system saves
  // them (OSXSAVE, and XCR0 with the SSE and AVX state bits).
  bool ymm = false;
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm = (lo & 0x6) == 0x6;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return 0;
  unsigned f = 0;
  if (ymm && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0) f |= kAvx2;
  if (sse41 && (b & bit_SHA) != 0) f |= kSha;
  return f;
#else
  return 0;
#endif
}

// The limit starts open; Enabled masks it with what the processor has.
std::atomic<unsigned> limit{kAllFeatures};

}  // namespace

unsigned Available() {
  static const unsigned features = Detect();
  return features;
}

bool Enabled(Feature f) { return (Available() & limit.load(std::memory_order_relaxed) & f) != 0; }

ScopedLimit::ScopedLimit(unsigned mask) : previous_(limit.exchange(mask & kAllFeatures)) {}

ScopedLimit::~ScopedLimit() { limit.store(previous_); }

}  // namespace veltra::platform::cpu
