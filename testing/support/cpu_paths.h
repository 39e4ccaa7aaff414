// Runs each test of a suite once per processor path: the portable kernels
// and each set of accelerated ones the suite lists, skipping those the
// processor lacks. For the libraries that choose their code at run time
// (platform/cpu).
//
//   class Foo : public veltra::testing::CpuPaths {};
//   INSTANTIATE_TEST_SUITE_P(Path, Foo, ::testing::Values(0u, unsigned{platform::cpu::kAvx2}),
//                            veltra::testing::CpuPathName);
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"

namespace veltra::testing {

// "Portable", or the features joined by "And": "Avx2", "ShaAndAvx2",
// "Avx2AndAvx512", ...
inline std::string CpuPathName(const ::testing::TestParamInfo<unsigned>& info) {
  namespace cpu = platform::cpu;
  static const std::pair<unsigned, const char*> kNames[] = {
      {cpu::kSha, "Sha"}, {cpu::kAvx2, "Avx2"}, {cpu::kAvx512, "Avx512"}};
  std::string name;
  unsigned rest = info.param;
  for (const auto& [bit, text] : kNames) {
    if ((rest & bit) == 0) continue;
    name += name.empty() ? text : std::string("And") + text;
    rest &= ~bit;
  }
  if (rest != 0) name += (name.empty() ? "Features" : "AndFeatures") + std::to_string(rest);
  return name.empty() ? "Portable" : name;
}

// The kernels are limited to the suite's parameter for the test's life. A
// suite that overrides SetUp calls this one first and stops when it skipped.
class CpuPaths : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    if ((GetParam() & ~platform::cpu::Available()) != 0) GTEST_SKIP() << "the processor lacks these features";
  }

 private:
  platform::cpu::ScopedLimit limit_{GetParam()};
};

}  // namespace veltra::testing
