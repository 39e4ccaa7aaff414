// AES-256-GCM with a random 12-byte nonce in front of the sealed bytes and
// no additional data: the body of "tokens.enc". The cipher is crypto's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/primitives.h"

namespace veltra::config {

inline constexpr size_t kNonceSize = crypto::kGcmNonceSize;
inline constexpr size_t kTagSize = crypto::kGcmTagSize;

core::Result<std::string> EncryptAESGCM(std::span<const uint8_t, 32> key, std::string_view plaintext);
// The opened text wipes itself when dropped; a box that does not open
// leaves nothing of its plaintext behind.
core::Result<crypto::SecretBuffer> DecryptAESGCM(std::span<const uint8_t, 32> key, std::string_view sealed);

}  // namespace veltra::config
