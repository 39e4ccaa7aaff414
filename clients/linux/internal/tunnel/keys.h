// WireGuard key pairs: X25519, each key as 44 characters of standard base64.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace veltra::tunnel {

struct KeyPair {
  std::string private_key;
  std::string public_key;
};

// A fresh key pair from the operating system's random source.
core::Result<KeyPair> GenerateKeyPair();

// The deterministic core of GenerateKeyPair: clamps `seed` as an X25519
// private key and derives its public key. The private key text is the
// clamped value.
core::Result<KeyPair> keyPairFromSeed(std::span<const uint8_t, 32> seed);

}  // namespace veltra::tunnel
