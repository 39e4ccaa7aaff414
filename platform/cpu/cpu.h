// Processor features that the hashing and arithmetic kernels choose their
// code by, at run time, so that one binary runs on any x86-64 and uses
// AVX2, AVX-512 or the SHA instructions where the processor has them.
//
//   if (cpu::Enabled(cpu::kAvx2)) Avx2Kernel(...); else PortableKernel(...);
//
// Every accelerated kernel computes exactly what its portable twin does, so
// the choice never changes a result. Tests and benchmarks limit the set to
// cover each path in turn (ScopedLimit).
#pragma once

#include <atomic>

namespace veltra::platform::cpu {

enum Feature : unsigned {
  kAvx2 = 1u << 0,  // AVX2 with BMI1, BMI2 and POPCNT
  kSha = 1u << 1,   // the SHA-256 instructions with SSE4.1
  // AVX-512F and VL: the 256-bit forms of the rotations and three-input
  // logic, and 32 vector registers. Only with kAvx2.
  kAvx512 = 1u << 2,
};
inline constexpr unsigned kAllFeatures = kAvx2 | kSha | kAvx512;

// What the processor (and its operating system, for the wide registers) supports.
unsigned Available();

namespace detail {
inline constexpr unsigned kUnknown = ~0u;
// Available() masked by the current limit, or kUnknown before the first use.
extern std::atomic<unsigned> enabled;
unsigned Refresh();
}  // namespace detail

// True when the kernels may use `f` now: the processor has it and no limit
// excludes it. Inline, since kernels ask on every call.
inline bool Enabled(Feature f) {
  unsigned e = detail::enabled.load(std::memory_order_relaxed);
  if (e == detail::kUnknown) e = detail::Refresh();
  return (e & f) != 0;
}

// Restricts the kernels to the available features in `mask` until the
// object is destroyed, which restores the previous set. For tests and
// benchmarks; meant to be set while no other thread runs a kernel, though
// switching mid-operation is harmless since every path computes the same.
class ScopedLimit {
 public:
  explicit ScopedLimit(unsigned mask);
  ~ScopedLimit();
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  unsigned previous_;
};

}  // namespace veltra::platform::cpu
