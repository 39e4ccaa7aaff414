// Mail keys and password recovery against the service, with the proof
// computed here through OpenSSL: X25519 with the service's ephemeral key,
// HKDF-SHA256 with the shared salt and "recovery-proof", HMAC-SHA256 over the
// recovery token.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include "testing/service/service_fixture.h"
#include "testing/service/test_client.h"

namespace veltra::testing {
namespace {

using nlohmann::json;

// Both sides must use the same salt: the test passes it to the service as --recovery-salt and
// feeds it to HKDF in Proof.
const std::string kSalt = "veltra-recovery";
const std::string kOldHash(48, 'a');
const std::string kNewHash(48, 'c');

std::string Random(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

// EVP_EncodeBlock ends its output with a NUL, hence the extra byte in the buffer, which the resize
// then drops. 32 bytes of input need 4 * 11 + 1 = 45 and come out as 44 characters.
std::string B64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns an empty string when the input is not valid base64.
std::string UnB64(const std::string& in) {
  std::string out(in.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off by hand. A
  // 44-character input with one "=" gives n = 33, pad = 1 and the 32 bytes of a key.
  size_t pad = in.size() >= 2 ? (in.end()[-1] == '=') + (in.end()[-2] == '=') : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// The caller owns the key and must free it with EVP_PKEY_free.
EVP_PKEY* X25519Key(const std::string& priv) {
  return EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(priv.data()),
                                      priv.size());
}

std::string X25519Public(const std::string& priv) {
  EVP_PKEY* k = X25519Key(priv);
  std::string pub(32, '\0');
  size_t len = pub.size();
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(pub.data()), &len);
  EVP_PKEY_free(k);
  return pub;
}

// Returns the 32-byte shared secret, or an empty string if the peer key cannot be loaded or a
// derive step fails. The && chain stops at a null p before it is used, and EVP_PKEY_free accepts
// null.
std::string X25519Shared(const std::string& priv, const std::string& peer_pub) {
  EVP_PKEY* k = X25519Key(priv);
  EVP_PKEY* p = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(peer_pub.data()), peer_pub.size());
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
  std::string out(32, '\0');
  size_t len = out.size();
  bool ok = p && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, p) == 1 &&
            EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &len) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(p);
  EVP_PKEY_free(k);
  return ok ? out : "";
}

// The expected proof in two steps: HKDF turns the X25519 secret into a 32-byte key, which then
// keys an HMAC over the token. The token goes in as the text the service sent, without base64
// decoding, while eph_pub must already be decoded to raw bytes.
std::string Proof(const std::string& dh_priv, const std::string& eph_pub, const std::string& token) {
  std::string shared = X25519Shared(dh_priv, eph_pub);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  unsigned char key[32];
  size_t len = sizeof key;
  const std::string info = "recovery-proof";
  // The derive context must be initialised before its HKDF parameters are set. With no mode
  // chosen, OpenSSL does both extract and expand.
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256());
  EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(kSalt.data()),
                              static_cast<int>(kSalt.size()));
  EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(shared.data()),
                             static_cast<int>(shared.size()));
  EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.data()), static_cast<int>(info.size()));
  EVP_PKEY_derive(ctx, key, &len);
  EVP_PKEY_CTX_free(ctx);
  unsigned char mac[32];
  unsigned int mac_len = sizeof mac;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(token.data()), token.size(), mac,
       &mac_len);
  return std::string(reinterpret_cast<char*>(mac), mac_len);
}

std::string Sha256(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

TEST(ServiceRecovery, KeysThenRecoveryWithProof) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc(ServiceOptions{.extra_args = {"--recovery-salt", kSalt}});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  // Sends a call, checks its status and returns the parsed body. A wrong status is recorded but
  // does not stop the test. An empty body gives a null json, and one that does not parse gives a
  // discarded value instead of an exception.
  auto send = [&](Call call, long want) {
    Reply r = client.Send(call);
    EXPECT_EQ(r.status, want) << call.method << " " << call.path << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  };
  const std::string email = "user@veltra.test";
  const std::string token = send(
      {.method = "POST", .path = "/api/v1/auth/login", .body = json{{"email", email}, {"login_hash", kOldHash}}.dump()},
      200)["access_token"];

  const std::string dh_priv = Random(32);
  const std::string dh_pub = X25519Public(dh_priv), mlkem_pub = Random(1568);
  // The key id is the hash of the two raw public keys, dh_pub first, not of their base64 forms.
  json keys = {{"key_id", B64(Sha256(dh_pub + mlkem_pub))}, {"dh_pub", B64(dh_pub)}, {"mlkem_pub", B64(mlkem_pub)}};
  for (const char* k :
       {"dh_priv", "mlkem_priv", "sent_key", "recovery_dh_priv", "recovery_mlkem_priv", "recovery_sent_key"}) {
    // Random bytes are enough for the sealed private keys, as the test only checks that they come
    // back unchanged. The real dh_priv is never sent; the service gets dh_pub alone.
    keys[k] = B64(Random(60));
  }
  // The same keys hashed in the opposite order, so only the id is wrong. This goes before the
  // valid set, because once keys exist another initialize is answered with 409.
  json wrong_id = keys;
  wrong_id["key_id"] = B64(Sha256(mlkem_pub + dh_pub));
  send({.method = "POST", .path = "/api/v1/account/keys/initialize", .body = wrong_id.dump(), .bearer = token}, 400);
  send({.method = "POST", .path = "/api/v1/account/keys/initialize", .body = keys.dump(), .bearer = token}, 200);
  send({.method = "POST", .path = "/api/v1/account/keys/initialize", .body = keys.dump(), .bearer = token}, 409);
  json sealed = send({.path = "/api/v1/account/keys/sealed", .bearer = token}, 200);
  // Comparing the whole object also shows that the recovery copies are not part of this answer.
  EXPECT_EQ(sealed,
            (json{{"dh_priv", keys["dh_priv"]}, {"mlkem_priv", keys["mlkem_priv"]}, {"sent_key", keys["sent_key"]}}));

  json env =
      send({.method = "POST", .path = "/api/v1/auth/recovery/start", .body = json{{"email", email}}.dump()}, 200);
  EXPECT_EQ(env["recovery_dh_priv"], keys["recovery_dh_priv"]);
  EXPECT_EQ(env["key_id"], keys["key_id"]);
  const std::string challenge = env["recovery_token"];
  // Only the holder of dh_priv can compute this: the service reaches the same secret from its
  // ephemeral private key and the stored dh_pub.
  const std::string proof = Proof(dh_priv, UnB64(env["recovery_eph_pub"]), challenge);
  ASSERT_EQ(proof.size(), 32u);

  json complete = keys;
  complete.update({{"email", email}, {"recovery_token", challenge}, {"new_password", kNewHash}});
  // A proof made with an unrelated private key has the right length and form but must be refused.
  // The correct proof then succeeds with the same recovery token, so a failed attempt does not use
  // the token up.
  complete["recovery_proof"] = B64(Proof(Random(32), UnB64(env["recovery_eph_pub"]), challenge));
  send({.method = "POST", .path = "/api/v1/auth/recovery/complete", .body = complete.dump()}, 403);
  complete["recovery_proof"] = B64(proof);
  EXPECT_EQ(send({.method = "POST", .path = "/api/v1/auth/recovery/complete", .body = complete.dump()}, 200),
            (json{{"status", "ok"}, {"sessions_revoked", true}}));

  // The reset ended the old session and changed the login hash.
  send({.path = "/api/v1/account", .bearer = token}, 401);
  send(
      {.method = "POST", .path = "/api/v1/auth/login", .body = json{{"email", email}, {"login_hash", kOldHash}}.dump()},
      401);
  send(
      {.method = "POST", .path = "/api/v1/auth/login", .body = json{{"email", email}, {"login_hash", kNewHash}}.dump()},
      200);
}

}  // namespace
}  // namespace veltra::testing
