/*
 * Checks the recovery code against outside references and against itself. X25519 is compared with
 * published vectors, the recovery key with the openssl command, and the proof with the same
 * computation done from the service's side. The AccountKeys tests share one generated key set,
 * which they only read, and follow it through recovery and phrase replacement by unwrapping the
 * results under the old and new keys. Expected error texts are compared too, since they show which
 * step refused the input.
 */
#include "crypto/recovery.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/process.h"
#include "core/text.h"
#include "crypto/login_hash.h"
#include "crypto/vault.h"
#include "platform/mlkem/mlkem1024.h"
#include "testing/support/support.h"
#include "veltra/build_settings.h"

namespace veltra::crypto {
namespace {

namespace mlkem = platform::mlkem;

// Hex and B64 dereference the decoder's result unchecked, so they are only for input known to be
// valid.
std::vector<uint8_t> Hex(std::string_view h) { return *core::HexDecode(h); }
std::vector<uint8_t> B64(std::string_view t) { return *core::Base64Decode(t); }
// Copied into a plain vector because SecretBuffer has no equality operator.
std::vector<uint8_t> Bytes(const SecretBuffer& b) { return {b.span().begin(), b.span().end()}; }

// X25519 with the keys of RFC 7748, section 6.1.
const auto kAlicePriv = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const auto kAlicePub = Hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const auto kBobPriv = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const auto kBobPub = Hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const auto kShared = Hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

TEST(X25519, KnownAnswers) {
  auto pub = X25519Public(kAlicePriv);
  ASSERT_TRUE(pub) << pub.error().Message();
  EXPECT_EQ(core::HexEncode(*pub), core::HexEncode(kAlicePub));
  // Either side's private key with the other's public key gives kShared; this computes it from
  // Alice's side.
  auto s = X25519Shared(kAlicePriv, kBobPub);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(core::HexEncode(s->span()), core::HexEncode(kShared));
}

// Derives the key a second time with the openssl command from the same entropy, salt and info, so
// a mix-up of the HKDF inputs in RecoveryKey would show.
TEST(RecoveryKey, MatchesAnIndependentHkdf) {
  VELTRA_REQUIRE_TOOL("openssl");
  Entropy e;
  // The bytes count up from 0xA0, so a dropped or reordered byte changes the key.
  for (size_t i = 0; i < e.size(); ++i) e.data()[i] = static_cast<uint8_t>(0xA0 + i);
  auto key = RecoveryKey(e.span());
  ASSERT_TRUE(key);
  auto r = core::RunChecked({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                             "hexkey:" + core::HexEncode(e.span()), "-kdfopt",
                             "hexsalt:" + std::string(settings::kRecoveryHkdfSaltHex), "-kdfopt",
                             "info:" + std::string(settings::kRecoveryKeyInfo), "HKDF"});
  ASSERT_TRUE(r) << r.error().Message();
  std::string want(core::TrimSpace(r->out));
  // The tool prints the key as hex pairs joined by colons.
  std::erase(want, ':');
  // The tool's text is decoded and encoded again, so a difference in letter case cannot fail the
  // comparison.
  EXPECT_EQ(core::HexEncode(key->span()), core::HexEncode(*core::HexDecode(want)));
  // Pins the salt at 15 bytes. Another length would mean another salt, and so other recovery keys.
  EXPECT_EQ(settings::kRecoveryHkdfSaltHex.size(), 30u);
}

TEST(RecoveryProof, BothSidesAgreeAndBadPointsFail) {
  // The service proves with its ephemeral private key and the account's
  // public key; the client with the reverse.
  auto client = RecoveryProof(kAlicePriv, kBobPub, "challenge-1");
  auto service = RecoveryProof(kBobPriv, kAlicePub, "challenge-1");
  ASSERT_TRUE(client && service);
  EXPECT_EQ(*client, *service);
  // Only the challenge differs here, so the proof must depend on it.
  EXPECT_NE(*client, *RecoveryProof(kAlicePriv, kBobPub, "challenge-2"));

  struct Case {
    const char* name;
    std::vector<uint8_t> priv, pub;
  };
  // Clamping makes the private scalar a multiple of 8, so a point of order 8 always yields the
  // all-zero secret, whichever private key is used.
  std::vector<uint8_t> order8 = Hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  // Low-order points and wrong lengths on either side must all stop at the agreement, before a
  // proof key is derived.
  const Case cases[] = {
      {"all-zero point", kAlicePriv, std::vector<uint8_t>(32)},    {"point of order 8", kAlicePriv, order8},
      {"short point", kAlicePriv, std::vector<uint8_t>(31, 9)},    {"empty point", kAlicePriv, {}},
      {"short private key", std::vector<uint8_t>(16, 1), kBobPub},
  };
  for (const auto& c : cases) {
    auto r = RecoveryProof(c.priv, c.pub, "challenge");
    ASSERT_FALSE(r) << c.name;
    // Only the prefix is compared, as the reason after it differs between cases.
    EXPECT_TRUE(r.error().Message().starts_with("recovery proof agreement: ")) << r.error().Message();
  }
}

// One key set for the tests below; each Argon2d costs 64 MiB and ~0.1 s.
class AccountKeys : public ::testing::Test {
 protected:
  // Runs once for the suite, so key generation is not paid for by each test.
  static void SetUpTestSuite() {
    auto k = GenerateMailKeys(kEmail, kPassword);
    ASSERT_TRUE(k) << k.error().Message();
    keys_ = new MailKeys(std::move(*k));
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  // Each call runs Argon2d again, so tests keep the result when they need it more than once.
  static SecretKey Vault(std::string_view password) { return *VaultKey(kEmail, password); }
  static SecretKey RecoveryOf(const std::vector<std::string>& words) {
    auto e = EntropyFromMnemonic(words);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(e) << e.error().Message();
    return *RecoveryKey(e->span());
  }
  static constexpr std::string_view kEmail = "alice@example.com";
  static constexpr std::string_view kPassword = "old password";
  static inline MailKeys* keys_ = nullptr;
};

TEST_F(AccountKeys, NewKeySetIsConsistent) {
  const MailKeys& k = *keys_;
  // 32 bytes take 44 characters in base64: 11 groups of four, the last one padded.
  EXPECT_EQ(k.KeyId.size(), 44u);
  EXPECT_EQ(k.DHPub.size(), 44u);
  EXPECT_EQ(B64(k.MLKEMPub).size(), mlkem::kEncapsulationKeySize);
  // A 32-byte secret wraps to 12 + 32 + 16 = 60 bytes, which is 80 characters.
  for (const auto* w : {&k.DHPriv, &k.SentKey, &k.RecoveryDHPriv, &k.RecoverySentKey}) EXPECT_EQ(w->size(), 80u);
  // The 3168-byte decapsulation key wraps to 3196 bytes, which is 1066 base64 groups or 4264
  // characters.
  for (const auto* w : {&k.MLKEMPriv, &k.RecoveryMLKEMPriv}) EXPECT_EQ(w->size(), 4264u);
  ASSERT_EQ(k.Mnemonic.size(), 12u);

  // The key id is the SHA-256 of the raw public keys, X25519 first and ML-KEM second. Hashing the
  // base64 texts or swapping the order would give another id.
  auto id_input = B64(k.DHPub);
  auto ek = B64(k.MLKEMPub);
  id_input.insert(id_input.end(), ek.begin(), ek.end());
  EXPECT_EQ(k.KeyId, core::Base64Encode(Sha256(id_input)));

  // Both wrappings hold the same secrets, and they match the public keys.
  const SecretKey vault = Vault(kPassword);
  const SecretKey recovery = RecoveryOf(k.Mnemonic);
  auto dh = unwrap(vault.span(), k.DHPriv);
  auto dk = unwrap(vault.span(), k.MLKEMPriv);
  auto sent = unwrap(vault.span(), k.SentKey);
  ASSERT_TRUE(dh && dk && sent);
  EXPECT_EQ(Bytes(*dh), Bytes(*unwrap(recovery.span(), k.RecoveryDHPriv)));
  EXPECT_EQ(Bytes(*dk), Bytes(*unwrap(recovery.span(), k.RecoveryMLKEMPriv)));
  EXPECT_EQ(Bytes(*sent), Bytes(*unwrap(recovery.span(), k.RecoverySentKey)));
  auto pub = X25519Public(dh->span());
  ASSERT_TRUE(pub);
  EXPECT_EQ(core::Base64Encode(*pub), k.DHPub);
  ASSERT_EQ(dk->size(), mlkem::kDecapsulationKeySize);
  // The decapsulation key carries its encapsulation key inside, so the private half can be matched
  // with the published one without a trial encapsulation.
  auto checked = mlkem::CheckDecapsulationKey(dk->span());
  ASSERT_TRUE(checked);
  auto embedded = mlkem::EncapsulationKeyOf(*checked);
  EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), ek);
  EXPECT_EQ(sent->size(), 32u);

  // The words never reach the JSON.
  const std::string json = core::DumpJson(ToJson(k));
  // Each word is searched for with its quotes, so a short word that happens to occur inside a
  // base64 value does not count.
  for (const auto& w : k.Mnemonic) EXPECT_EQ(json.find("\"" + w + "\""), std::string::npos);
  MailKeys back;
  ASSERT_TRUE(FromJson(*core::ParseJson(json), back));
  // The JSON leaves the words out, so they are put back before the whole sets are compared.
  back.Mnemonic = k.Mnemonic;
  EXPECT_EQ(back, k);
}

TEST_F(AccountKeys, RecoverResetsThePasswordAndKeepsThePhrase) {
  const MailKeys& k = *keys_;
  // Stands for the service's ephemeral key pair; a fixed private key lets the test compute the
  // service's side of the proof below.
  const std::vector<uint8_t> eph_priv(32, 0x42);
  const auto eph_pub = *X25519Public(eph_priv);
  auto rec = Recover(kEmail, "new password", k.Mnemonic, k.RecoveryDHPriv, k.RecoveryMLKEMPriv, k.RecoverySentKey,
                     eph_pub, "token-123");
  ASSERT_TRUE(rec) << rec.error().Message();

  const SecretKey old_vault = Vault(kPassword);
  // The DH key as it was before the reset; both new wrappings must open to these same bytes.
  const auto original = Bytes(*unwrap(old_vault.span(), k.DHPriv));
  const SecretKey new_vault = Vault("new password");
  EXPECT_EQ(Bytes(*unwrap(new_vault.span(), rec->DHPriv)), original);
  EXPECT_EQ(Bytes(*unwrap(RecoveryOf(k.Mnemonic).span(), rec->RecoveryDHPriv)), original);
  EXPECT_EQ(Bytes(*unwrap(new_vault.span(), rec->SentKey)), Bytes(*unwrap(old_vault.span(), k.SentKey)));
  EXPECT_NE(rec->RecoveryDHPriv, k.RecoveryDHPriv) << "fresh nonces";
  EXPECT_FALSE(unwrap(old_vault.span(), rec->DHPriv)) << "the old password no longer opens the keys";

  // The proof is what the service computes from its side.
  ASSERT_EQ(rec->Proof.size(), 44u);
  // Uses the ephemeral private key and the account's public key. It can equal the client's proof
  // only if Recover used the private key that belongs to DHPub.
  auto service = RecoveryProof(eph_priv, B64(k.DHPub), "token-123");
  ASSERT_TRUE(service);
  EXPECT_EQ(rec->Proof, core::Base64Encode(*service));
  EXPECT_NE(core::DumpJson(ToJson(*rec)).find("\"recovery_proof\":\"" + rec->Proof + "\""), std::string::npos);

  // Without an ephemeral key or without a challenge there is no proof.
  for (auto [pub, challenge] : {std::pair<std::vector<uint8_t>, std::string>{{}, "token-123"},
                                {std::vector<uint8_t>(eph_pub.begin(), eph_pub.end()), ""}}) {
    auto plain = Recover(kEmail, "new password", k.Mnemonic, k.RecoveryDHPriv, k.RecoveryMLKEMPriv, k.RecoverySentKey,
                         pub, challenge);
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_TRUE(plain->Proof.empty());
    // The field is left out of the JSON altogether, not written as an empty string.
    EXPECT_EQ(core::DumpJson(ToJson(*plain)).find("recovery_proof"), std::string::npos);
  }
}

TEST_F(AccountKeys, RecoverRefusesBadInput) {
  const MailKeys& k = *keys_;
  auto eleven = k.Mnemonic;
  eleven.pop_back();
  // Eleven times "abandon" followed by "about" is a valid phrase, so it gets through decoding and
  // fails only when its key is tried on the wrapped value.
  const std::vector<std::string> other_account(11, "abandon");
  auto other = other_account;
  other.push_back("about");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string dh;
    std::vector<uint8_t> pub;
    std::string error;
  };
  // The altered key joins the first 40 characters of one wrapping to the rest of another. 40
  // characters are exactly 30 bytes, so the text stays valid base64 of the usual 80 characters and
  // only the GCM tag can reveal the change. The low-order key comes with a good phrase, so that
  // case fails only at the proof.
  const Case cases[] = {
      // The count is checked first: the unusable wrapped value is never read.
      {"eleven words", eleven, "not base64!", {}, "expected 12 words, got 11"},
      {"another account's phrase",
       other,
       k.RecoveryDHPriv,
       {},
       "unwrap dh private key: cipher: message authentication failed"},
      {"altered wrapped key",
       k.Mnemonic,
       k.RecoveryDHPriv.substr(0, 40) + k.DHPriv.substr(40),
       {},
       "unwrap dh private key: cipher: message authentication failed"},
      {"low-order ephemeral key", k.Mnemonic, k.RecoveryDHPriv, std::vector<uint8_t>(32),
       "recovery proof agreement: x25519: bad input point: low order point"},
  };
  for (const auto& c : cases) {
    auto r = Recover(kEmail, "new password", c.words, c.dh, k.RecoveryMLKEMPriv, k.RecoverySentKey, c.pub, "token-123");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
  }
}

TEST_F(AccountKeys, RegenerateRecoveryReplacesOnlyThePhrase) {
  const MailKeys& k = *keys_;
  // Only the vault wrappings are passed in; a new phrase can be made without the old one.
  const Sealed sealed{k.DHPriv, k.MLKEMPriv, k.SentKey};
  auto reg = RegenerateRecovery(kEmail, kPassword, sealed);
  ASSERT_TRUE(reg) << reg.error().Message();
  ASSERT_EQ(reg->Mnemonic.size(), 12u);
  EXPECT_NE(reg->Mnemonic, k.Mnemonic);
  const SecretKey vault = Vault(kPassword);
  const SecretKey fresh = RecoveryOf(reg->Mnemonic);
  // The new phrase must open to the same secrets the password does, as the mail keys themselves do
  // not change.
  EXPECT_EQ(Bytes(*unwrap(fresh.span(), reg->RecoveryDHPriv)), Bytes(*unwrap(vault.span(), k.DHPriv)));
  EXPECT_EQ(Bytes(*unwrap(fresh.span(), reg->RecoveryMLKEMPriv)), Bytes(*unwrap(vault.span(), k.MLKEMPriv)));
  EXPECT_EQ(Bytes(*unwrap(fresh.span(), reg->RecoverySentKey)), Bytes(*unwrap(vault.span(), k.SentKey)));
  EXPECT_FALSE(unwrap(RecoveryOf(k.Mnemonic).span(), reg->RecoveryDHPriv)) << "the old phrase is replaced";
  const std::string json = core::DumpJson(ToJson(*reg));
  for (const auto& w : reg->Mnemonic) EXPECT_EQ(json.find("\"" + w + "\""), std::string::npos);

  auto wrong = RegenerateRecovery(kEmail, "not the password", sealed);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "unwrap dh private key: cipher: message authentication failed");
  // The sentinel can still be recognised under the "unwrap dh private key" prefix, so callers need
  // not compare texts.
  EXPECT_TRUE(wrong.error().Is(kErrAuthentication));
}

}  // namespace
}  // namespace veltra::crypto
