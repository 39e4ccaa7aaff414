/*
 * Computes a certificate's pin and looks for it in a verified chain; one match at any position is
 * enough.
 */
#include "api/pins.h"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include "core/encoding.h"

namespace veltra::api {

std::string SpkiPin(X509* cert) {
  X509_PUBKEY* spki = X509_get_X509_PUBKEY(cert);
  if (spki == nullptr) return {};
  // Starting from null makes i2d_X509_PUBKEY allocate the buffer, which OPENSSL_free must release.
  unsigned char* der = nullptr;
  const int len = i2d_X509_PUBKEY(spki, &der);
  if (len <= 0) return {};
  std::array<uint8_t, 32> digest{};
  unsigned int dlen = 0;
  const int ok = EVP_Digest(der, static_cast<size_t>(len), digest.data(), &dlen, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (ok != 1 || dlen != digest.size()) return {};
  return core::Base64Encode(std::span<const uint8_t>(digest));
}

bool ChainMatchesPins(STACK_OF(X509) * chain, const std::vector<std::string>& pins) {
  if (chain == nullptr) return false;
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    const std::string pin = SpkiPin(sk_X509_value(chain, i));
    // A failed pin is empty and is skipped, so it cannot match an empty entry in pins.
    if (!pin.empty() && std::find(pins.begin(), pins.end(), pin) != pins.end()) return true;
  }
  return false;
}

}  // namespace veltra::api
