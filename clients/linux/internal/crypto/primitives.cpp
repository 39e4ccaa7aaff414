/*
 * Wraps OpenSSL and libargon2 behind calls that take spans: random bytes, hashes, key derivation,
 * X25519 and AES-256-GCM. Operations that return a Status or Result turn a library failure into an
 * error, and OpenSSL contexts and keys are held in owning pointers so that early returns free
 * them. The AES and HKDF implementations are fetched once and shared by later calls, while every
 * other context lives for a single call. Sealing and opening share one layout, ciphertext followed
 * by tag, and the caller supplies the nonce to both.
 */
#include "crypto/primitives.h"

#include <argon2.h>

#include <memory>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include "core/openssl.h"

namespace veltra::crypto {
namespace {

// These deleters give unique_ptr the matching OpenSSL free function. Each type needs its own,
// because OpenSSL objects must not be released with delete.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Fetched once: OpenSSL 3 looks the implementation up on every implicit
// use, which costs more than opening a token file.
const EVP_CIPHER* Aes256Gcm() {
  // The fetched cipher is kept for the life of the process. A failed fetch stays null as well, so
  // callers test for it before use.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

// Checks the length first so that the caller gets a message with both sizes instead of a general
// OpenSSL error.
core::Result<Pkey> x25519Private(std::span<const uint8_t> priv) {
  if (priv.size() != kX25519Size) {
    return core::Fail(core::Errorf("x25519: bad scalar length: {}, expected {}", priv.size(), kX25519Size));
  }
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  if (!key) return core::Fail(core::OpenSSLError("x25519 private key"));
  return key;
}

}  // namespace

core::Status RandomBytes(std::span<uint8_t> out) {
  if (out.empty()) return {};
  // RAND_priv_bytes draws from OpenSSL's generator for private values, kept separate from the one
  // for public values. The length is passed as an int, so the span must fit in one.
  if (RAND_priv_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return core::Fail(core::OpenSSLError("read random source"));
  }
  return {};
}

// The bound must not be zero, because it is used as a divisor. The loop ends on an accepted draw
// or on a failure of the random source.
core::Result<uint32_t> UniformBelow(uint32_t bound) {
  // Rejecting the top remainder keeps every value equally likely.
  const uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
  for (;;) {
    std::array<uint8_t, 4> b{};
    if (auto st = RandomBytes(b); !st) return core::Fail(st.error());
    uint32_t v = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    // With bound 12 the remainder is 3 and the limit 4294967292, a multiple of 12. The top four
    // values are drawn again, so each result from 0 to 11 has the same number of sources.
    if (v < limit) return v % bound;
  }
}

std::array<uint8_t, 20> Sha1(std::span<const uint8_t> data) {
  std::array<uint8_t, 20> out{};
  EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_sha1(), nullptr);
  return out;
}

std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data) {
  std::array<uint8_t, 32> out{};
  EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_sha256(), nullptr);
  return out;
}

std::array<uint8_t, 32> HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

// Runs extract and expand in one call, filling the whole of out. HKDF with SHA-256 can produce at
// most 255 * 32 = 8160 bytes, and a longer request fails in the derive call.
core::Status HkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt, std::string_view info,
                        std::span<uint8_t> out) {
  // Fetched once: OpenSSL 3 looks an implementation up on every implicit use.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return core::Fail(core::OpenSSLError("hkdf"));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) return core::Fail(core::OpenSSLError("hkdf"));
  // OSSL_PARAM wants non-const pointers; the KDF only reads these inputs.
  // An empty salt is left out, which HKDF reads as the all-zero salt.
  char digest[] = "SHA256";
  // Room for digest, key, salt and info plus the end marker. Another parameter needs a larger
  // array.
  OSSL_PARAM params[5];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(ikm.data()), ikm.size());
  if (!salt.empty()) {
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()), salt.size());
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return core::Fail(core::OpenSSLError("hkdf"));
  return {};
}

// Computes the raw hash, with no encoded string around it. Memory is counted in KiB, so 65536
// means 64 MiB. Both costs and the output length enter the hash, so changing any of them yields a
// different key.
core::Status Argon2d(std::string_view password, std::span<const uint8_t> salt, uint32_t passes, uint32_t memory_kib,
                     std::span<uint8_t> out) {
  // libargon2 takes non-const buffers but only reads the inputs.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = const_cast<uint8_t*>(salt.data());
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.t_cost = passes;
  ctx.m_cost = memory_kib;
  // The lane count is part of the Argon2 result, as is the version below. Changing either would
  // make existing passwords derive other keys. The thread count affects only speed.
  ctx.lanes = 1;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_d);
  if (rc != ARGON2_OK) return core::Fail(core::Errorf("argon2d: {}", argon2_error_message(rc)));
  return {};
}

// Also serves as the length check on a private key, since it fails unless the scalar has
// kX25519Size bytes.
core::Result<std::array<uint8_t, kX25519Size>> X25519Public(std::span<const uint8_t> priv) {
  auto key = x25519Private(priv);
  if (!key) return core::Fail(key.error());
  std::array<uint8_t, kX25519Size> pub{};
  size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key->get(), pub.data(), &len) != 1 || len != pub.size()) {
    return core::Fail(core::OpenSSLError("x25519 public key"));
  }
  return pub;
}

// Returns the raw shared point. X25519 output is not uniformly random, so it is normally passed
// through a key derivation such as HkdfSha256 before use as a key.
core::Result<SecretKey> X25519Shared(std::span<const uint8_t> priv, std::span<const uint8_t> peer) {
  if (peer.size() != kX25519Size) {
    return core::Fail(core::Errorf("x25519: bad point length: {}, expected {}", peer.size(), kX25519Size));
  }
  auto key = x25519Private(priv);
  if (!key) return core::Fail(key.error());
  Pkey peer_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  if (!peer_key) return core::Fail(core::OpenSSLError("x25519 peer key"));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key->get(), nullptr));
  SecretKey shared;
  size_t len = shared.size();
  // OpenSSL itself refuses an all-zero result; the check below keeps that
  // rule whatever the library version does.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer_key.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size()) {
    // Any failure in this chain gets the one message. The OpenSSL error queue belongs to the
    // thread, so it is emptied here to keep the entry from turning up in a later, unrelated error.
    ERR_clear_error();
    return core::Fail("x25519: bad input point: low order point");
  }
  static constexpr std::array<uint8_t, kX25519Size> kZero{};
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison reveals nothing
  // about the secret through timing.
  if (CRYPTO_memcmp(shared.data(), kZero.data(), kZero.size()) == 0) {
    return core::Fail("x25519: bad input point: low order point");
  }
  return shared;
}

// Returns the ciphertext with the tag appended, kGcmTagSize bytes longer than the plaintext. The
// nonce is not included, so the caller must keep it for opening, and must never use it twice with
// the same key. Empty plaintext gives just a tag.
core::Result<std::vector<uint8_t>> AesGcmSeal(std::span<const uint8_t, kKeySize> key,
                                              std::span<const uint8_t, kGcmNonceSize> nonce,
                                              std::span<const uint8_t> plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::vector<uint8_t> out(plaintext.size() + kGcmTagSize);
  int len = 0;
  int tail = 0;
  if (!ctx || Aes256Gcm() == nullptr ||
      EVP_EncryptInit_ex(ctx.get(), Aes256Gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      (!plaintext.empty() &&
       EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + plaintext.size()) != 1) {
    return core::Fail(core::OpenSSLError("aes-256-gcm seal"));
  }
  return out;
}

// Takes the layout AesGcmSeal produces. A wrong key, a wrong nonce and altered data all end in the
// same kErrAuthentication.
core::Result<SecretBuffer> AesGcmOpen(std::span<const uint8_t, kKeySize> key,
                                      std::span<const uint8_t, kGcmNonceSize> nonce, std::span<const uint8_t> sealed) {
  // Input shorter than a tag cannot be genuine, and without this test the unsigned subtraction
  // below would wrap to a huge size.
  if (sealed.size() < kGcmTagSize) return core::Fail(kErrAuthentication);
  const size_t n = sealed.size() - kGcmTagSize;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // The plaintext is released only after the tag has been checked; on a
  // failure the buffer wipes itself.
  SecretBuffer out(n);
  int len = 0;
  int tail = 0;
  uint8_t tag[kGcmTagSize];
  // The control call takes a non-const pointer, so the tag is copied out of the read-only input.
  std::copy(sealed.begin() + static_cast<ptrdiff_t>(n), sealed.end(), tag);
  if (!ctx || Aes256Gcm() == nullptr ||
      EVP_DecryptInit_ex(ctx.get(), Aes256Gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      (n > 0 && EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(n)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) != 1) {
    return core::Fail(core::OpenSSLError("aes-256-gcm open"));
  }
  // This is the step that compares the tag, so it must follow both the update and the setting of
  // the tag. GCM adds no padding, so it writes no further plaintext.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    ERR_clear_error();
    return core::Fail(kErrAuthentication);
  }
  return out;
}

}  // namespace veltra::crypto
