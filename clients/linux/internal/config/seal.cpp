#include "config/seal.h"

#include <algorithm>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/encoding.h"
#include "core/openssl.h"

namespace veltra::config {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Fetched once: OpenSSL 3 looks the implementation up on every implicit
// use, which costs more than opening a token file.
const EVP_CIPHER* Aes256Gcm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

// The cipher set-up shared by both directions.
core::Result<Ctx> Start(std::span<const uint8_t, 32> key, const uint8_t* nonce, bool encrypt) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return core::Fail(core::Error::Wrap("create cipher", core::OpenSSLError("allocate context")));
  if (Aes256Gcm() == nullptr ||
      EVP_CipherInit_ex(ctx.get(), Aes256Gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    return core::Fail(core::Error::Wrap("create cipher", core::OpenSSLError("aes-256")));
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, -1) != 1) {
    return core::Fail(core::Error::Wrap("create GCM", core::OpenSSLError("gcm")));
  }
  return ctx;
}

}  // namespace

core::Result<std::string> EncryptAESGCM(std::span<const uint8_t, 32> key, std::string_view plaintext) {
  std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<uint8_t*>(out.data());
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    return core::Fail(core::Error::Wrap("generate nonce", core::OpenSSLError("random source")));
  }
  auto ctx = Start(key, nonce, true);
  if (!ctx) return core::Fail(ctx.error());
  int n = 0, fin = 0;
  uint8_t* body = nonce + kNonceSize;
  if (EVP_EncryptUpdate(ctx->get(), body, &n, reinterpret_cast<const uint8_t*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx->get(), body + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + plaintext.size()) != 1) {
    return core::Fail(core::OpenSSLError("seal"));
  }
  return out;
}

core::Result<std::string> DecryptAESGCM(std::span<const uint8_t, 32> key, std::string_view sealed) {
  if (sealed.size() < kNonceSize) {
    return core::Fail(core::Errorf("ciphertext too short ({} bytes, need at least {})", sealed.size(), kNonceSize));
  }
  const auto* nonce = reinterpret_cast<const uint8_t*>(sealed.data());
  auto ctx = Start(key, nonce, false);
  if (!ctx) return core::Fail(ctx.error());
  // Shorter than a tag cannot authenticate; the open fails like any other
  // forgery.
  if (sealed.size() < kNonceSize + kTagSize) {
    return core::Fail(core::Error::Wrap("GCM decrypt", core::Error("message authentication failed")));
  }
  const size_t body_len = sealed.size() - kNonceSize - kTagSize;
  const auto* body = nonce + kNonceSize;
  std::string out(body_len, '\0');
  int n = 0, fin = 0;
  uint8_t tag[kTagSize];
  std::copy(body + body_len, body + body_len + kTagSize, tag);
  if (EVP_DecryptUpdate(ctx->get(), reinterpret_cast<uint8_t*>(out.data()), &n, body, static_cast<int>(body_len)) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx->get(), reinterpret_cast<uint8_t*>(out.data()) + n, &fin) != 1) {
    ERR_clear_error();
    // Nothing of an unauthenticated plaintext may leave.
    core::Wipe(out);
    return core::Fail(core::Error::Wrap("GCM decrypt", core::Error("message authentication failed")));
  }
  return out;
}

}  // namespace veltra::config
