#include "tunnel/keys.h"

#include <set>

#include <gtest/gtest.h>

#include "core/encoding.h"

namespace veltra::tunnel {
namespace {

core::Bytes Hex(std::string_view h) { return core::HexDecode(h).value(); }

// X25519 test vector (Alice's key pair); the stored private key is the
// clamped scalar, which X25519 derives the same public key from.
TEST(Keys, SeedGivesKnownPublicKeyAndClampedPrivateKey) {
  auto seed = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  auto kp = keyPairFromSeed(std::span<const uint8_t, 32>(seed.data(), 32));
  ASSERT_TRUE(kp) << kp.error().Message();
  EXPECT_EQ(core::HexEncode(core::Base64Decode(kp->public_key).value()),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(core::HexEncode(core::Base64Decode(kp->private_key).value()),
            "70076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c6a");
}

TEST(Keys, GeneratedKeysAreFreshClampedAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    auto kp = GenerateKeyPair();
    ASSERT_TRUE(kp) << kp.error().Message();
    ASSERT_EQ(kp->private_key.size(), 44u);
    ASSERT_EQ(kp->public_key.size(), 44u);
    auto priv = core::Base64Decode(kp->private_key).value();
    ASSERT_EQ(priv.size(), 32u);
    EXPECT_EQ(priv[0] % 8, 0);
    EXPECT_GE(priv[31], 64);
    EXPECT_LE(priv[31], 127);
    // The public key is the one the private key derives.
    auto again = keyPairFromSeed(std::span<const uint8_t, 32>(priv.data(), 32));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->public_key, kp->public_key);
    EXPECT_TRUE(seen.insert(kp->private_key).second);
  }
}

}  // namespace
}  // namespace veltra::tunnel
