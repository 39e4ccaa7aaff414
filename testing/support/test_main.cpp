// The main of every test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/openssl.h"
#include "testing/support/invoking_user.h"
#include "testing/support/keyring_session.h"

int main(int argc, char** argv) {
  veltra::testing::ForgetInvokingUser();
  // OpenSSL's configuration as the program has it (core/openssl.h).
  veltra::core::LoadSystemOpenSSLConfig();
  veltra::testing::JoinOwnKeyringSession();
  const long token_key = veltra::testing::UserKeyringTokenKey();
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  veltra::testing::RemoveTokenKeyAddedSince(token_key);
  return status;
}
