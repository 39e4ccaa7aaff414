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

#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"

namespace veltra::testing {

// "Portable", "Avx2", "Sha" or "ShaAndAvx2".
inline std::string CpuPathName(const ::testing::TestParamInfo<unsigned>& info) {
  static const char* const kNames[] = {"Portable", "Avx2", "Sha", "ShaAndAvx2"};
  return info.param < std::size(kNames) ? kNames[info.param] : "Features" + std::to_string(info.param);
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
