// The recovery key behind the 12-word phrase, the replacement of the
// phrase, the password reset from it, and the proof that the client holds
// the unwrapped X25519 private key.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "crypto/mailkeys.h"
#include "crypto/mnemonic.h"
#include "crypto/primitives.h"

namespace veltra::crypto {

inline constexpr size_t kProofSize = 32;

// HKDF-SHA256 of the phrase entropy with the fixed recovery salt.
core::Result<SecretKey> RecoveryKey(std::span<const uint8_t, kEntropySize> entropy);

// A new phrase: fresh entropy from the random source, its words and the
// recovery key derived from it.
struct NewPhrase {
  SecretKey key;
  std::vector<std::string> words;
};
core::Result<NewPhrase> NewRecoveryPhrase();

// HMAC-SHA256 over the challenge under a key derived from the X25519
// agreement of `dh_priv` with the service's ephemeral key. A low-order or
// mis-sized point fails with "recovery proof agreement: ...".
core::Result<std::array<uint8_t, kProofSize>> RecoveryProof(std::span<const uint8_t> dh_priv,
                                                            std::span<const uint8_t> ephemeral_pub,
                                                            std::string_view challenge);

// Keeps the mail keys and wraps them under the recovery key of a new
// phrase. A wrong password fails at the first unwrap ("unwrap dh private
// key: ..."), before a phrase is made. Costs one Argon2d evaluation.
core::Result<RegeneratedRecovery> RegenerateRecovery(std::string_view email, std::string_view password,
                                                     const Sealed& sealed);

// Opens the recovery-wrapped keys with the phrase and wraps them again under
// the vault key of the new password and, with fresh nonces, under the same
// recovery key. The proof is made only when both the ephemeral key and the
// challenge are given. Costs one Argon2d evaluation.
core::Result<Recovered> Recover(std::string_view email, std::string_view new_password,
                                std::span<const std::string> words, std::string_view recovery_dh_priv,
                                std::string_view recovery_mlkem_priv, std::string_view recovery_sent_key,
                                std::span<const uint8_t> ephemeral_pub, std::string_view challenge);

}  // namespace veltra::crypto
