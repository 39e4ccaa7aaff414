// The pre-shared key of a WireGuard session, sealed by the server to a
// one-time ML-KEM-1024 key of this client.
//
// The client sends Public() in the connect request; the answer's psk_box is
//   ML-KEM-1024 ciphertext (1568) || AES-GCM nonce (12) || AES-256-GCM
//   ciphertext of the key text with its 16-byte tag,
// base64-encoded, with the AES key derived from the shared secret by
// HKDF-SHA256 (no salt). Unseal turns it into the key text.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/mlkem/mlkem1024.h"

namespace veltra::pqpsk {

// Every failure to read a box "is" this error.
inline const core::Sentinel kErrMalformedBox{"pqpsk: malformed psk_box"};
// The answer carried a pre-shared key in the clear instead of a box.
inline const core::Sentinel kErrUnsealedKey{"pqpsk: the server sent an unsealed preshared key"};

// One ML-KEM-1024 decapsulation key for one connect exchange; kept in
// memory only and wiped when destroyed. Not changed after NewKey, so it may
// be used from any thread.
class Key {
 public:
  // The encapsulation key as standard base64 with padding (2092 characters).
  std::string Public() const;
  // The pre-shared key text sealed in the base64 box. It is returned as sent;
  // the configuration builder checks its form.
  core::Result<std::string> Open(std::string_view box) const;

 private:
  friend core::Result<Key> NewKey();
  Key() = default;

  platform::mlkem::DecapsulationKey dk_;
};

core::Result<Key> NewKey();

// Opens box into preshared_key (the connect answer's plain key field). An
// empty box with a plain key present is refused; with both empty the
// session has no pre-shared key and nothing happens.
core::Status Unseal(const Key& key, std::string_view box, std::string& preshared_key);

}  // namespace veltra::pqpsk
