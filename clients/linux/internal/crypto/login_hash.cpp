#include "crypto/login_hash.h"

#include <array>

#include "veltra/build_settings.h"

namespace veltra::crypto {
namespace {

// The salt is the base64 text of a SHA-1 digest (28 characters), not the
// digest itself: the service derives the same bytes.
std::string digestSalt(std::string_view prefix, std::string_view email) {
  std::string input;
  input.reserve(prefix.size() + email.size());
  input.append(prefix).append(email);
  return core::Base64Encode(Sha1(AsBytes(input)));
}

}  // namespace

core::Result<std::string> ComputeLoginHash(std::string_view password, std::string_view email) {
  const std::string salt = digestSalt("", email);
  std::array<uint8_t, kLoginHashSize> out{};
  if (auto st = Argon2d(password, AsBytes(salt), kArgonPasses, kArgonMemoryKiB, out); !st) {
    return core::Fail(st.error());
  }
  std::string hex = core::HexEncode(out);
  core::Wipe(out);
  return hex;
}

core::Result<SecretKey> VaultKey(std::string_view email, std::string_view password) {
  const std::string salt = digestSalt(settings::kVaultSaltPrefix, email);
  SecretKey key;
  if (auto st = Argon2d(password, AsBytes(salt), kArgonPasses, kArgonMemoryKiB, key.span()); !st) {
    return core::Fail(st.error());
  }
  return key;
}

}  // namespace veltra::crypto
