/*
 * Makes WireGuard key pairs from 32 random bytes. GenerateKeyPair fills a seed from getrandom and
 * hands it to keyPairFromSeed, which clamps a copy, lets OpenSSL derive the public key and returns
 * both halves as base64. Seed and raw private key sit in stack arrays that go to core::Wipe after
 * use.
 */
#include "tunnel/keys.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/encoding.h"
#include "core/openssl.h"

namespace veltra::tunnel {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

core::Status readRandom(std::span<uint8_t> out) {
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the next call carries on from got.
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(core::Errorf("getrandom: {}", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

core::Result<KeyPair> keyPairFromSeed(std::span<const uint8_t, 32> seed) {
  std::array<uint8_t, 32> priv;
  std::memcpy(priv.data(), seed.data(), priv.size());
  // X25519 clamping: clear the low three bits and the top bit, set the one below it. A first byte
  // of 0x77 becomes 0x70, a last byte of 0x2a becomes 0x6a.
  priv[0] &= 248;
  priv[31] &= 127;
  priv[31] |= 64;

  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  std::array<uint8_t, 32> pub{};
  size_t pub_len = pub.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pub_len) != 1 || pub_len != pub.size()) {
    core::Wipe(priv);
    return core::Fail(core::Error::Wrap("derive public key", core::OpenSSLError("x25519")));
  }
  KeyPair kp{core::Base64Encode(priv), core::Base64Encode(pub)};
  core::Wipe(priv);
  return kp;
}

core::Result<KeyPair> GenerateKeyPair() {
  std::array<uint8_t, 32> seed;
  if (auto st = readRandom(seed); !st) return core::Fail(core::Error::Wrap("generate random key", st.error()));
  auto kp = keyPairFromSeed(seed);
  core::Wipe(seed);
  return kp;
}

}  // namespace veltra::tunnel
