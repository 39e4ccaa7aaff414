/*
 * Builds a complete set of mail keys on the client and converts the key records to and from JSON.
 * Each record type has a table pairing JSON names with struct members, and two small templates
 * walk that table in either direction, so both directions share the same names. Generation derives
 * the vault key first, then draws the X25519, ML-KEM-1024 and sent-mail secrets and a recovery
 * phrase. It then wraps each of the three secrets twice and computes the key id from the public
 * halves. A failure at any step returns an error instead of a partly filled record.
 */
#include "crypto/mailkeys.h"

#include <array>
#include <utility>

#include "crypto/login_hash.h"
#include "crypto/mnemonic.h"
#include "crypto/recovery.h"
#include "crypto/vault.h"
#include "platform/mlkem/mlkem1024.h"

namespace veltra::crypto {
namespace {

namespace mlkem = platform::mlkem;

// One table row: a JSON name and a pointer to the string member it maps to. Both templates apply
// the pointer with v.*member, so a member of another type, such as Mnemonic, cannot be listed
// here.
template <class T>
using Field = std::pair<std::string_view, std::string T::*>;

constexpr std::array<Field<MailKeys>, 9> kMailKeysFields{{
    {"key_id", &MailKeys::KeyId},
    {"dh_pub", &MailKeys::DHPub},
    {"dh_priv", &MailKeys::DHPriv},
    {"mlkem_pub", &MailKeys::MLKEMPub},
    {"mlkem_priv", &MailKeys::MLKEMPriv},
    {"sent_key", &MailKeys::SentKey},
    {"recovery_dh_priv", &MailKeys::RecoveryDHPriv},
    {"recovery_mlkem_priv", &MailKeys::RecoveryMLKEMPriv},
    {"recovery_sent_key", &MailKeys::RecoverySentKey},
}};
constexpr std::array<Field<Sealed>, 3> kSealedFields{{
    {"dh_priv", &Sealed::DHPriv},
    {"mlkem_priv", &Sealed::MLKEMPriv},
    {"sent_key", &Sealed::SentKey},
}};
constexpr std::array<Field<RegeneratedRecovery>, 3> kRegeneratedFields{{
    {"recovery_dh_priv", &RegeneratedRecovery::RecoveryDHPriv},
    {"recovery_mlkem_priv", &RegeneratedRecovery::RecoveryMLKEMPriv},
    {"recovery_sent_key", &RegeneratedRecovery::RecoverySentKey},
}};
constexpr std::array<Field<Recovered>, 6> kRecoveredFields{{
    {"dh_priv", &Recovered::DHPriv},
    {"mlkem_priv", &Recovered::MLKEMPriv},
    {"sent_key", &Recovered::SentKey},
    {"recovery_dh_priv", &Recovered::RecoveryDHPriv},
    {"recovery_mlkem_priv", &Recovered::RecoveryMLKEMPriv},
    {"recovery_sent_key", &Recovered::RecoverySentKey},
}};

// Starts from an explicit object, so the result is a JSON object before the first field is
// assigned.
template <class T, size_t N>
core::Json toJson(const T& v, const std::array<Field<T>, N>& fields) {
  core::Json j = core::Json::object();
  for (const auto& [key, member] : fields) j[std::string(key)] = v.*member;
  return j;
}

// Stops at the first field that fails to read. Fields earlier in the table have been assigned by
// then, so a caller should drop the record on error.
template <class T, size_t N>
core::Status fromJson(const core::Json& j, T& v, const std::array<Field<T>, N>& fields) {
  for (const auto& [key, member] : fields) {
    if (auto st = core::ReadField(j, key, v.*member); !st) return st;
  }
  return {};
}

}  // namespace

core::Json ToJson(const MailKeys& k) { return toJson(k, kMailKeysFields); }
core::Json ToJson(const Sealed& s) { return toJson(s, kSealedFields); }
core::Json ToJson(const RegeneratedRecovery& r) { return toJson(r, kRegeneratedFields); }
core::Json ToJson(const Recovered& r) {
  core::Json j = toJson(r, kRecoveredFields);
  core::SetOmitEmpty(j, "recovery_proof", r.Proof);
  return j;
}

// Mnemonic is not in the table, so it keeps whatever the caller's record held. A generated set
// sent through JSON into a fresh record therefore compares unequal to the original, since
// operator== includes the words.
core::Status FromJson(const core::Json& j, MailKeys& k) { return fromJson(j, k, kMailKeysFields); }
core::Status FromJson(const core::Json& j, Sealed& s) { return fromJson(j, s, kSealedFields); }
core::Status FromJson(const core::Json& j, RegeneratedRecovery& r) { return fromJson(j, r, kRegeneratedFields); }
core::Status FromJson(const core::Json& j, Recovered& r) {
  if (auto st = fromJson(j, r, kRecoveredFields); !st) return st;
  return core::ReadField(j, "recovery_proof", r.Proof);
}

core::Result<MailKeys> GenerateMailKeys(std::string_view email, std::string_view password) {
  auto vault = VaultKey(email, password);
  if (!vault) return core::Fail(vault.error());

  SecretKey dh_priv;
  // X25519 clamps the scalar itself, so 32 random bytes serve as a private key without further
  // shaping.
  if (auto st = RandomBytes(dh_priv.span()); !st)
    return core::Fail(core::Error::Wrap("generate x25519 key", st.error()));
  auto dh_pub = X25519Public(dh_priv.span());
  if (!dh_pub) return core::Fail(core::Error::Wrap("derive x25519 public key", dh_pub.error()));

  // The platform keys are already in their FIPS 203 byte encodings, of the
  // sizes the service expects by type.
  auto kem = mlkem::KeyGenRandom();
  if (!kem) {
    return core::Fail(
        core::Error::Wrap("generate ml-kem-1024 key", core::Error(std::string(mlkem::Describe(kem.error())))));
  }
  static_assert(sizeof(kem->ek) == mlkem::kEncapsulationKeySize && mlkem::DecapsulationKey::size() == 3168);

  SecretKey sent;
  if (auto st = RandomBytes(sent.span()); !st) return core::Fail(core::Error::Wrap("generate sent key", st.error()));

  auto phrase = NewRecoveryPhrase();
  if (!phrase) return core::Fail(phrase.error());

  MailKeys out;
  // Each row names a wrapping key and the field that receives the result. The rows must stay in
  // the order of secrets below, once for the vault key and once for the recovery key.
  const std::array<std::pair<std::span<const uint8_t, kKeySize>, std::string*>, 6> wraps{{
      {vault->span(), &out.DHPriv},
      {vault->span(), &out.MLKEMPriv},
      {vault->span(), &out.SentKey},
      {phrase->key.span(), &out.RecoveryDHPriv},
      {phrase->key.span(), &out.RecoveryMLKEMPriv},
      {phrase->key.span(), &out.RecoverySentKey},
  }};
  const std::array<std::span<const uint8_t>, 3> secrets{dh_priv.span(), kem->dk.span(), sent.span()};
  for (size_t i = 0; i < wraps.size(); ++i) {
    // The index wraps round after three: i = 4 takes secrets[1], the ML-KEM private key, and seals
    // it under the recovery key into RecoveryMLKEMPriv.
    auto w = wrap(wraps[i].first, secrets[i % secrets.size()]);
    if (!w) return core::Fail(w.error());
    *wraps[i].second = std::move(*w);
  }

  // The id hashes the raw public bytes, X25519 first and ML-KEM second, not their base64 text.
  // Changing the order would give the same keys a different id.
  std::vector<uint8_t> id_input(dh_pub->begin(), dh_pub->end());
  id_input.insert(id_input.end(), kem->ek.begin(), kem->ek.end());
  out.KeyId = core::Base64Encode(Sha256(id_input));
  out.DHPub = core::Base64Encode(*dh_pub);
  out.MLKEMPub = core::Base64Encode(kem->ek);
  out.Mnemonic = std::move(phrase->words);
  return out;
}

}  // namespace veltra::crypto
