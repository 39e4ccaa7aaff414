// AES-256-GCM with a random 12-byte nonce in front of the sealed bytes and
// no additional data: the body of "tokens.enc".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::config {

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

core::Result<std::string> EncryptAESGCM(std::span<const uint8_t, 32> key, std::string_view plaintext);
core::Result<std::string> DecryptAESGCM(std::span<const uint8_t, 32> key, std::string_view sealed);

}  // namespace veltra::config
