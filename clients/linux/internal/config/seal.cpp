/*
 * Seals text into one string, nonce first, and opens that layout again, with each error naming the
 * step that failed.
 */
#include "config/seal.h"

#include <array>

namespace veltra::config {

core::Result<std::string> EncryptAESGCM(std::span<const uint8_t, 32> key, std::string_view plaintext) {
  std::array<uint8_t, kNonceSize> nonce{};
  // Drawn anew for each call, because GCM loses its protection when a nonce repeats under the same
  // key.
  if (auto st = crypto::RandomBytes(nonce); !st) {
    return core::Fail(core::Error::Wrap("generate nonce", st.error()));
  }
  auto sealed = crypto::AesGcmSeal(key, nonce, crypto::AsBytes(plaintext));
  if (!sealed) return core::Fail(core::Error::Wrap("seal", sealed.error()));
  std::string out;
  out.reserve(nonce.size() + sealed->size());
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  out.append(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  return out;
}

core::Result<crypto::SecretBuffer> DecryptAESGCM(std::span<const uint8_t, 32> key, std::string_view sealed) {
  // first<kNonceSize>() below requires at least that many bytes. A box of exactly 12 gets past
  // this check and fails authentication instead.
  if (sealed.size() < kNonceSize) {
    return core::Fail(core::Errorf("ciphertext too short ({} bytes, need at least {})", sealed.size(), kNonceSize));
  }
  const auto bytes = crypto::AsBytes(sealed);
  auto opened = crypto::AesGcmOpen(key, bytes.first<kNonceSize>(), bytes.subspan(kNonceSize));
  // The new error carries only text, so callers cannot test it for kErrAuthentication.
  if (!opened && opened.error().Is(crypto::kErrAuthentication)) {
    // Shorter than a tag cannot authenticate and fails like any forgery.
    return core::Fail(core::Error::Wrap("GCM decrypt", core::Error("message authentication failed")));
  }
  if (!opened) return core::Fail(core::Error::Wrap("GCM decrypt", opened.error()));
  return opened;
}

}  // namespace veltra::config
