#include "pqpsk/pqpsk.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "core/encoding.h"
#include "veltra/build_settings.h"

namespace veltra::pqpsk {
namespace {

namespace mlkem = platform::mlkem;

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kAesKeySize = 32;

// The text the cipher gives for any box it cannot open: a wrong key, an
// altered byte, or sealed data shorter than the tag.
constexpr std::string_view kAuthFailed = "message authentication failed";

struct KdfFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The newest OpenSSL error of this thread as text, clearing the queue.
core::Error OpenSslError(std::string_view fallback) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return core::Error(std::string(fallback));
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return core::Error(buf);
}

// "pqpsk: malformed psk_box: <detail>", still testable for the sentinel.
core::Error Malformed(std::string_view detail) {
  return core::Error::WrapAs(fmt::format("{}: {}", kErrMalformedBox.text, detail), kErrMalformedBox);
}

core::Result<mlkem::SecretBytes<kAesKeySize>> DeriveAesKey(const mlkem::SharedKey& shared) {
  std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx;
  if (EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr)) {
    ctx.reset(EVP_KDF_CTX_new(kdf));
    EVP_KDF_free(kdf);
  }
  if (!ctx) return core::Fail(core::Error::Wrap("pqpsk: derive key", OpenSslError("hkdf unavailable")));
  // No salt parameter: HKDF then extracts with an empty salt.
  char digest[] = "SHA256";
  const std::string_view info = settings::kPqpskHkdfInfo;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(shared.data()), shared.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  mlkem::SecretBytes<kAesKeySize> key;
  if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1) {
    return core::Fail(core::Error::Wrap("pqpsk: derive key", OpenSslError("hkdf failed")));
  }
  return key;
}

}  // namespace

core::Result<Key> NewKey() {
  auto kp = mlkem::KeyGenRandom();
  if (!kp)
    return core::Fail(core::Error::Wrap("pqpsk: generate key", core::Error(std::string(mlkem::Describe(kp.error())))));
  Key key;
  key.dk_ = kp->dk;
  return key;
}

std::string Key::Public() const { return core::Base64Encode(mlkem::EncapsulationKeyOf(dk_.span())); }

core::Result<std::string> Key::Open(std::string_view box) const {
  auto raw = core::Base64Decode(box);
  if (!raw) return core::Fail(Malformed(fmt::format("not base64: {}", raw.error().Message())));
  const std::span<const uint8_t> bytes(*raw);
  if (bytes.size() <= mlkem::kCiphertextSize) {
    return core::Fail(Malformed(fmt::format("{} bytes, want more than {}", bytes.size(), mlkem::kCiphertextSize)));
  }

  auto shared = mlkem::Decaps(dk_, bytes.first<mlkem::kCiphertextSize>());
  if (!shared) return core::Fail(Malformed(fmt::format("decapsulate: {}", mlkem::Describe(shared.error()))));
  auto aes_key = DeriveAesKey(*shared);
  if (!aes_key) return core::Fail(aes_key.error());

  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  if (!cipher) return core::Fail(core::Error::Wrap("pqpsk: aes", OpenSslError("aes-256-gcm unavailable")));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher.get(), aes_key->data(), nullptr, nullptr) != 1) {
    return core::Fail(core::Error::Wrap("pqpsk: gcm", OpenSslError("cannot set up the cipher")));
  }

  const auto payload = bytes.subspan(mlkem::kCiphertextSize);
  if (payload.size() < kNonceSize) return core::Fail(Malformed("sealed payload too short"));
  const auto nonce = payload.first<kNonceSize>();
  const auto sealed = payload.subspan(kNonceSize);
  if (sealed.size() < kTagSize) return core::Fail(Malformed(kAuthFailed));
  const auto data = sealed.first(sealed.size() - kTagSize);
  const auto tag = sealed.last<kTagSize>();

  if (EVP_DecryptInit_ex2(ctx.get(), nullptr, nullptr, nonce.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<uint8_t*>(tag.data())) != 1) {
    return core::Fail(core::Error::Wrap("pqpsk: gcm", OpenSslError("cannot set the nonce")));
  }
  // The plaintext is released only after the tag has been checked; until
  // then, and on failure, it is wiped.
  std::string plain(data.size(), '\0');
  int n = 0;
  int tail = 0;
  const bool opened = (data.empty() || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &n,
                                                         data.data(), static_cast<int>(data.size())) == 1) &&
                      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &tail) == 1;
  ERR_clear_error();
  if (!opened || static_cast<size_t>(n + tail) != data.size()) {
    core::Wipe(plain);
    return core::Fail(Malformed(kAuthFailed));
  }
  return plain;
}

core::Status Unseal(const Key& key, std::string_view box, std::string& preshared_key) {
  if (!box.empty()) {
    auto psk = key.Open(box);
    if (!psk) return core::Fail(core::Error::Wrap("post-quantum PSK could not be opened", psk.error()));
    core::Wipe(preshared_key);
    preshared_key = std::move(*psk);
    return {};
  }
  if (!preshared_key.empty()) return core::Fail(kErrUnsealedKey);
  return {};
}

}  // namespace veltra::pqpsk
