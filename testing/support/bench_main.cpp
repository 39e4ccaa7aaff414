// The main of every benchmark program.
#include <benchmark/benchmark.h>

#include "core/openssl.h"
#include "testing/support/invoking_user.h"
#include "testing/support/keyring_session.h"

int main(int argc, char** argv) {
  veltra::testing::ForgetInvokingUser();
  // OpenSSL's configuration as the program has it (core/openssl.h).
  veltra::core::LoadSystemOpenSSLConfig();
  veltra::testing::JoinOwnKeyringSession();
  const long token_key = veltra::testing::UserKeyringTokenKey();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltra::testing::RemoveTokenKeyAddedSince(token_key);
  return 0;
}
