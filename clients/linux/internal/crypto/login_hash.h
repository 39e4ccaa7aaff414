// The login hash that is sent in place of the password, and the vault key
// that wraps the private mail keys. Both are Argon2d over the password with
// a salt made from the e-mail address, so neither the password nor either
// value can be computed by the service from the other.
//
// Each call costs one Argon2d evaluation: 64 MiB of memory and three passes
// (about a tenth of a second); run it off the user interface's event loop.
// The address is used byte for byte; callers normalise it when they must.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/primitives.h"

namespace veltra::crypto {

inline constexpr uint32_t kArgonPasses = 3;
inline constexpr uint32_t kArgonMemoryKiB = 65536;
inline constexpr size_t kLoginHashSize = 24;

// 48 lower-case hexadecimal digits.
core::Result<std::string> ComputeLoginHash(std::string_view password, std::string_view email);

// Note the order: the address first, unlike ComputeLoginHash.
core::Result<SecretKey> VaultKey(std::string_view email, std::string_view password);

}  // namespace veltra::crypto
