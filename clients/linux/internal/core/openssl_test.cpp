// OpenSSL's configuration in a test program, as in the program: the
// system's file, whatever OPENSSL_CONF and OPENSSL_MODULES say.
#include "core/openssl.h"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "testing/support/openssl_config.h"
#include "testing/support/support.h"

namespace veltra::core {
namespace {

constexpr const char* kChildVar = "VELTRA_OPENSSL_CHILD";

// A fresh test program whose test uses OpenSSL: the system's stand-in is
// read, the files the environment names never, not even at that first use.
TEST(OpenSSLConfig, TestProgramsReadTheSystemsFileOnly) {
  VELTRA_REQUIRE_ROOT();
  const auto reads = veltra::testing::WatchOpenSSLConfigReads(
      {"/proc/self/exe", "--gtest_filter=OpenSSLConfigChild.UsesOpenSSL"}, {fmt::format("{}=1", kChildVar)});
  ASSERT_EQ(reads.error, "");
  EXPECT_EQ(reads.status, 0);
  EXPECT_TRUE(reads.system);
  EXPECT_FALSE(reads.named);
  EXPECT_FALSE(reads.named_module);
}

TEST(OpenSSLConfigChild, UsesOpenSSL) {
  if (std::getenv(kChildVar) == nullptr) GTEST_SKIP() << "runs only as the child of OpenSSLConfig.*";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(EVP_Digest("abc", 3, digest, &len, md, nullptr), 1);
  EVP_MD_free(md);
}

}  // namespace
}  // namespace veltra::core
