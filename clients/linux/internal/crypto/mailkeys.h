// The account's mail keys: an X25519 key pair, an ML-KEM-1024 key pair and
// a sent-mail key, made on the client. The service only ever holds the
// private halves wrapped, once under the vault key (password) and once
// under the recovery key (recovery phrase). All key material in these
// records is standard base64 text; the phrase words are never serialised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace veltra::crypto {

// A new mail key set, as uploaded to the service.
struct MailKeys {
  std::string KeyId;                  // "key_id": SHA-256 of dh_pub's and mlkem_pub's bytes
  std::string DHPub;                  // "dh_pub"
  std::string DHPriv;                 // "dh_priv", under the vault key
  std::string MLKEMPub;               // "mlkem_pub"
  std::string MLKEMPriv;              // "mlkem_priv", under the vault key
  std::string SentKey;                // "sent_key", under the vault key
  std::string RecoveryDHPriv;         // "recovery_dh_priv", under the recovery key
  std::string RecoveryMLKEMPriv;      // "recovery_mlkem_priv", under the recovery key
  std::string RecoverySentKey;        // "recovery_sent_key", under the recovery key
  std::vector<std::string> Mnemonic;  // the 12 words, for the user's eyes only

  bool operator==(const MailKeys&) const = default;
};

// The vault-wrapped private values as the service returns them.
struct Sealed {
  std::string DHPriv;     // "dh_priv"
  std::string MLKEMPriv;  // "mlkem_priv"
  std::string SentKey;    // "sent_key"

  bool operator==(const Sealed&) const = default;
};

// A replacement recovery wrapping of unchanged mail keys.
struct RegeneratedRecovery {
  std::string RecoveryDHPriv;         // "recovery_dh_priv"
  std::string RecoveryMLKEMPriv;      // "recovery_mlkem_priv"
  std::string RecoverySentKey;        // "recovery_sent_key"
  std::vector<std::string> Mnemonic;  // the new 12 words, never serialised

  bool operator==(const RegeneratedRecovery&) const = default;
};

// The key set after a password reset from the phrase.
struct Recovered {
  std::string DHPriv;             // "dh_priv", under the new vault key
  std::string MLKEMPriv;          // "mlkem_priv"
  std::string SentKey;            // "sent_key"
  std::string RecoveryDHPriv;     // "recovery_dh_priv", under the same recovery key
  std::string RecoveryMLKEMPriv;  // "recovery_mlkem_priv"
  std::string RecoverySentKey;    // "recovery_sent_key"
  std::string Proof;              // "recovery_proof", base64 of 32 bytes; left out when empty

  bool operator==(const Recovered&) const = default;
};

core::Json ToJson(const MailKeys& k);
core::Json ToJson(const Sealed& s);
core::Json ToJson(const RegeneratedRecovery& r);
core::Json ToJson(const Recovered& r);
core::Status FromJson(const core::Json& j, MailKeys& k);
core::Status FromJson(const core::Json& j, Sealed& s);
core::Status FromJson(const core::Json& j, RegeneratedRecovery& r);
core::Status FromJson(const core::Json& j, Recovered& r);

// A new key set wrapped under the vault key of the address and password and
// under the recovery key of a new phrase (in Mnemonic). Costs one Argon2d
// evaluation. Any failure returns no record.
core::Result<MailKeys> GenerateMailKeys(std::string_view email, std::string_view password);

}  // namespace veltra::crypto
