// Wrapped key material: a private value encrypted under a 32-byte key with
// AES-256-GCM, stored as standard base64 of nonce (12 bytes), ciphertext and
// tag (16 bytes). No associated data is bound in; what a wrapped value is
// follows from the record field that holds it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/primitives.h"

namespace veltra::crypto {

inline const core::Sentinel kErrWrappedTooShort{"wrapped value is too short to hold an IV"};

// Each call draws a fresh nonce, so wrapping one value twice gives two
// different texts.
core::Result<std::string> wrap(std::span<const uint8_t, kKeySize> key, std::span<const uint8_t> plaintext);

// Errors: the base64 decoder's, kErrWrappedTooShort for 12 bytes or fewer,
// kErrAuthentication for a wrong key or an altered value.
core::Result<SecretBuffer> unwrap(std::span<const uint8_t, kKeySize> key, std::string_view wrapped);

}  // namespace veltra::crypto
