/*
 * Seals a value under a fresh random nonce and stores the nonce in front of the ciphertext and
 * tag, so unwrap can split it off again with nothing but the key.
 */
#include "crypto/vault.h"

#include <array>

namespace veltra::crypto {

core::Result<std::string> wrap(std::span<const uint8_t, kKeySize> key, std::span<const uint8_t> plaintext) {
  std::array<uint8_t, kGcmNonceSize> nonce{};
  if (auto st = RandomBytes(nonce); !st) return core::Fail(st.error());
  auto sealed = AesGcmSeal(key, nonce, plaintext);
  if (!sealed) return core::Fail(sealed.error());
  std::vector<uint8_t> out;
  out.reserve(nonce.size() + sealed->size());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return core::Base64Encode(out);
}

core::Result<SecretBuffer> unwrap(std::span<const uint8_t, kKeySize> key, std::string_view wrapped) {
  auto raw = core::Base64Decode(wrapped);
  if (!raw) return core::Fail(raw.error());
  // Must come before the split, since first<12>() needs that many bytes. A value of 13 bytes
  // passes and is refused by AesGcmOpen.
  if (raw->size() <= kGcmNonceSize) return core::Fail(kErrWrappedTooShort);
  std::span<const uint8_t> all(*raw);
  return AesGcmOpen(key, all.first<kGcmNonceSize>(), all.subspan(kGcmNonceSize));
}

}  // namespace veltra::crypto
