// The token key's random secret in the user's kernel keyring, through the
// keyctl tool: a "user" key "veltra-vpn:token-key" holding 32 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/files.h"
#include "privilege/host.h"

namespace veltra::config {

using Secret = std::array<uint8_t, 32>;

inline constexpr const char* kKeyringDescription = "veltra-vpn:token-key";

// The secret when the entry exists and holds exactly 32 bytes.
std::optional<Secret> KeyringRead(const privilege::Host& host);
// KeyringRead, else a fresh secret is added and used once it reads back
// equal; when it does not, the entry is purged (and the one added removed
// by its serial) and there is no secret. An entry in the user keyring that
// this process's keyring session cannot reach is left alone: no secret.
std::optional<Secret> KeyringSecret(const privilege::Host& host);
// Root working for an invoking user: that user's secret, read by running
// keyctl as the user (groups cleared). Never creates one.
std::optional<Secret> InvokerKeyringRead(const privilege::Host& host, const core::Owner& user);

}  // namespace veltra::config
