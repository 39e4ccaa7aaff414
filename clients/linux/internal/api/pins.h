// Certificate pins: the base64 SHA-256 digest of a certificate's DER
// SubjectPublicKeyInfo, matched against the chain that verification built.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

namespace veltra::api {

// The pin of one certificate, or empty when its key cannot be encoded.
std::string SpkiPin(X509* cert);

// True when a certificate of `chain` (leaf first) carries a pinned key.
// The chain must be the verified one, from X509_STORE_CTX_get0_chain after a
// successful X509_verify_cert: extra certificates that a server merely sends
// along never appear in it, so they cannot satisfy a pin.
bool ChainMatchesPins(STACK_OF(X509) * chain, const std::vector<std::string>& pins);

}  // namespace veltra::api
