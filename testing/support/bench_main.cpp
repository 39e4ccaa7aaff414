// The main of every benchmark program.
#include <benchmark/benchmark.h>

#include "testing/support/keyring_session.h"

int main(int argc, char** argv) {
  veltra::testing::JoinOwnKeyringSession();
  const long token_key = veltra::testing::UserKeyringTokenKey();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltra::testing::RemoveTokenKeyAddedSince(token_key);
  return 0;
}
