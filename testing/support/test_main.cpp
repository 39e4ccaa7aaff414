// The main of every test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/support/keyring_session.h"

int main(int argc, char** argv) {
  veltra::testing::JoinOwnKeyringSession();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
