/*
 * Moves an account's three private values from one wrapping key to another. RegenerateRecovery
 * opens them with the password's vault key and seals them under the key of a new phrase; Recover
 * opens them with the phrase's key and seals them under a new password's vault key and again under
 * the phrase's own. Both pass the plaintext from openAll to wrapAll in an Opened, whose buffers
 * wipe themselves. The recovery key and the proof key share one HKDF salt, each with its own info
 * setting. The first failure ends a call, and no partial result is returned.
 */
#include "crypto/recovery.h"

#include <utility>

#include "crypto/login_hash.h"
#include "crypto/vault.h"
#include "veltra/build_settings.h"

namespace veltra::crypto {
namespace {

// The salt is kept as hex in the build settings and only assembled here,
// for the length of one derivation.
core::Status hkdfWithRecoverySalt(std::span<const uint8_t> ikm, std::string_view info, std::span<uint8_t> out) {
  // A setting that is not valid hex fails here under its own prefix, apart from an HKDF failure.
  // The setting's 30 digits decode to 15 bytes.
  auto salt = core::HexDecode(settings::kRecoveryHkdfSaltHex);
  if (!salt) return core::Fail(core::Error::Wrap("recovery salt", salt.error()));
  auto st = HkdfSha256(ikm, *salt, info, out);
  // Wiped before the status is returned, so a failed derivation clears the salt too.
  core::Wipe(*salt);
  return st;
}

// The three private values of a key set, unwrapped.
struct Opened {
  SecretBuffer dh;
  SecretBuffer mlkem;
  SecretBuffer sent;
};

// The DH key is opened first, so a wrong password or phrase shows up as "unwrap dh private key:
// ...". Callers have no other check of the key. Values already opened are wiped when a later one
// fails.
core::Result<Opened> openAll(std::span<const uint8_t, kKeySize> key, std::string_view dh, std::string_view mlkem,
                             std::string_view sent) {
  auto d = unwrap(key, dh);
  if (!d) return core::Fail(core::Error::Wrap("unwrap dh private key", d.error()));
  auto m = unwrap(key, mlkem);
  if (!m) return core::Fail(core::Error::Wrap("unwrap ml-kem private key", m.error()));
  auto s = unwrap(key, sent);
  if (!s) return core::Fail(core::Error::Wrap("unwrap sent key", s.error()));
  return Opened{std::move(*d), std::move(*m), std::move(*s)};
}

// Wraps the three values under `key` into the three fields, in order.
core::Status wrapAll(std::span<const uint8_t, kKeySize> key, const Opened& o, std::string& dh, std::string& mlkem,
                     std::string& sent) {
  auto d = wrap(key, o.dh.span());
  if (!d) return core::Fail(d.error());
  auto m = wrap(key, o.mlkem.span());
  if (!m) return core::Fail(m.error());
  auto s = wrap(key, o.sent.span());
  if (!s) return core::Fail(s.error());
  // The fields are assigned only after all three wraps succeed, so a failure leaves them as they
  // were.
  dh = std::move(*d);
  mlkem = std::move(*m);
  sent = std::move(*s);
  return {};
}

}  // namespace

// The result depends only on the entropy and the build settings. A change to the salt or the info
// text would leave existing recovery wrappings unopenable by their phrases.
core::Result<SecretKey> RecoveryKey(std::span<const uint8_t, kEntropySize> entropy) {
  SecretKey key;
  if (auto st = hkdfWithRecoverySalt(entropy, settings::kRecoveryKeyInfo, key.span()); !st) {
    return core::Fail(st.error());
  }
  return key;
}

core::Result<NewPhrase> NewRecoveryPhrase() {
  Entropy entropy;
  if (auto st = RandomBytes(entropy.span()); !st) {
    return core::Fail(core::Error::Wrap("generate recovery entropy", st.error()));
  }
  auto key = RecoveryKey(entropy.span());
  if (!key) return core::Fail(key.error());
  // The words encode the same entropy the key came from, which is how Recover gets back to this
  // key.
  auto words = Mnemonic(entropy.span());
  if (!words) return core::Fail(words.error());
  return NewPhrase{*key, std::move(*words)};
}

core::Result<std::array<uint8_t, kProofSize>> RecoveryProof(std::span<const uint8_t> dh_priv,
                                                            std::span<const uint8_t> ephemeral_pub,
                                                            std::string_view challenge) {
  auto shared = X25519Shared(dh_priv, ephemeral_pub);
  if (!shared) return core::Fail(core::Error::Wrap("recovery proof agreement", shared.error()));
  SecretKey proof_key;
  // The agreement result is HKDF input, not the MAC key itself.
  if (auto st = hkdfWithRecoverySalt(shared->span(), settings::kRecoveryProofInfo, proof_key.span()); !st) {
    return core::Fail(st.error());
  }
  return HmacSha256(proof_key.span(), AsBytes(challenge));
}

core::Result<RegeneratedRecovery> RegenerateRecovery(std::string_view email, std::string_view password,
                                                     const Sealed& sealed) {
  auto vault = VaultKey(email, password);
  if (!vault) return core::Fail(vault.error());
  auto opened = openAll(vault->span(), sealed.DHPriv, sealed.MLKEMPriv, sealed.SentKey);
  if (!opened) return core::Fail(opened.error());

  auto phrase = NewRecoveryPhrase();
  if (!phrase) return core::Fail(phrase.error());

  RegeneratedRecovery out;
  if (auto st = wrapAll(phrase->key.span(), *opened, out.RecoveryDHPriv, out.RecoveryMLKEMPriv, out.RecoverySentKey);
      !st) {
    return core::Fail(st.error());
  }
  // Only the recovery fields and the words go out; the vault wrappings passed in stay valid.
  out.Mnemonic = std::move(phrase->words);
  return out;
}

core::Result<Recovered> Recover(std::string_view email, std::string_view new_password,
                                std::span<const std::string> words, std::string_view recovery_dh_priv,
                                std::string_view recovery_mlkem_priv, std::string_view recovery_sent_key,
                                std::span<const uint8_t> ephemeral_pub, std::string_view challenge) {
  // The words are decoded before any key is derived or any wrapped value is read.
  auto entropy = EntropyFromMnemonic(words);
  if (!entropy) return core::Fail(entropy.error());
  auto recovery = RecoveryKey(entropy->span());
  if (!recovery) return core::Fail(recovery.error());
  auto opened = openAll(recovery->span(), recovery_dh_priv, recovery_mlkem_priv, recovery_sent_key);
  if (!opened) return core::Fail(opened.error());
  // Derived only once the phrase has opened the keys, so a wrong phrase does not cost an Argon2d
  // run.
  auto vault = VaultKey(email, new_password);
  if (!vault) return core::Fail(vault.error());

  Recovered out;
  if (auto st = wrapAll(vault->span(), *opened, out.DHPriv, out.MLKEMPriv, out.SentKey); !st) {
    return core::Fail(st.error());
  }
  if (auto st = wrapAll(recovery->span(), *opened, out.RecoveryDHPriv, out.RecoveryMLKEMPriv, out.RecoverySentKey);
      !st) {
    return core::Fail(st.error());
  }
  // With either one empty, Proof stays empty. With both given, a bad ephemeral key fails the whole
  // call, although the new wrappings are already made.
  if (!ephemeral_pub.empty() && !challenge.empty()) {
    auto proof = RecoveryProof(opened->dh.span(), ephemeral_pub, challenge);
    if (!proof) return core::Fail(proof.error());
    out.Proof = core::Base64Encode(*proof);
  }
  return out;
}

}  // namespace veltra::crypto
