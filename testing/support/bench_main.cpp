// The main of every benchmark program.
#include <benchmark/benchmark.h>

#include "testing/support/keyring_session.h"

int main(int argc, char** argv) {
  veltra::testing::JoinOwnKeyringSession();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
