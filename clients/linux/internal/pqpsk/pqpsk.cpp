/*
 * Opens the sealed pre-shared key of a connect answer. A fresh key pair is made, its public half
 * goes out as base64, and the box that comes back is split into ciphertext, nonce and sealed text.
 * Decapsulation gives a shared secret, HKDF turns that into the AES key, and AES-GCM yields the
 * key text. The same Key object must serve both the request and the answer, since a box opens only
 * with the key it was sealed to.
 */
#include "pqpsk/pqpsk.h"

#include "core/encoding.h"
#include "crypto/primitives.h"
#include "veltra/build_settings.h"

namespace veltra::pqpsk {
namespace {

namespace mlkem = platform::mlkem;

// The text the cipher gives for any box it cannot open: a wrong key, an
// altered byte, or sealed data shorter than the tag.
constexpr std::string_view kAuthFailed = "message authentication failed";

// "pqpsk: malformed psk_box: <detail>", still testable for the sentinel.
core::Error Malformed(std::string_view detail) {
  return core::Error::WrapAs(fmt::format("{}: {}", kErrMalformedBox.text, detail), kErrMalformedBox);
}

// HKDF-SHA256 of the shared secret with no salt.
core::Result<crypto::SecretKey> DeriveAesKey(const mlkem::SharedKey& shared) {
  crypto::SecretKey key;
  if (auto st = crypto::HkdfSha256(shared.span(), {}, settings::kPqpskHkdfInfo, key.span()); !st) {
    return core::Fail(core::Error::Wrap("pqpsk: derive key", st.error()));
  }
  return key;
}

}  // namespace

core::Result<Key> NewKey() {
  auto kp = mlkem::KeyGenRandom();
  if (!kp)
    return core::Fail(core::Error::Wrap("pqpsk: generate key", core::Error(std::string(mlkem::Describe(kp.error())))));
  Key key;
  // Only the decapsulation key is kept; Public derives the encapsulation key from it, so the two
  // cannot drift apart.
  key.dk_ = kp->dk;
  return key;
}

std::string Key::Public() const { return core::Base64Encode(mlkem::EncapsulationKeyOf(dk_.span())); }

core::Result<std::string> Key::Open(std::string_view box) const {
  auto raw = core::Base64Decode(box);
  if (!raw) return core::Fail(Malformed(fmt::format("not base64: {}", raw.error().Message())));
  const std::span<const uint8_t> bytes(*raw);
  // Equality is refused too, as a bare ciphertext leaves nothing to open. The check also has to
  // precede first<kCiphertextSize>(), which requires that many bytes.
  if (bytes.size() <= mlkem::kCiphertextSize) {
    return core::Fail(Malformed(fmt::format("{} bytes, want more than {}", bytes.size(), mlkem::kCiphertextSize)));
  }

  // ML-KEM does not report an altered ciphertext of the right length: it gives an unrelated
  // secret, and the mismatch only shows when the GCM tag is checked.
  auto shared = mlkem::Decaps(dk_, bytes.first<mlkem::kCiphertextSize>());
  if (!shared) return core::Fail(Malformed(fmt::format("decapsulate: {}", mlkem::Describe(shared.error()))));
  auto aes_key = DeriveAesKey(*shared);
  if (!aes_key) return core::Fail(aes_key.error());

  const auto payload = bytes.subspan(mlkem::kCiphertextSize);
  // A box of 1579 bytes leaves 11 here, one short of the nonce.
  if (payload.size() < crypto::kGcmNonceSize) return core::Fail(Malformed("sealed payload too short"));
  auto plain = crypto::AesGcmOpen(aes_key->span(), payload.first<crypto::kGcmNonceSize>(),
                                  payload.subspan(crypto::kGcmNonceSize));
  // Only a failed tag is blamed on the box. Other cipher errors keep their own cause and are not
  // kErrMalformedBox.
  if (!plain && plain.error().Is(crypto::kErrAuthentication)) return core::Fail(Malformed(kAuthFailed));
  if (!plain) return core::Fail(core::Error::Wrap("pqpsk: gcm", plain.error()));
  return std::string(plain->text());
}

core::Status Unseal(const Key& key, std::string_view box, std::string& preshared_key) {
  if (!box.empty()) {
    // The box is opened before preshared_key is touched, so a failure leaves the caller's value as
    // it was. On success the old text is wiped before it is replaced.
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
