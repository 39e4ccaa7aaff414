// The OpenSSL and libargon2 operations the account keys are built from, each
// with its failure as an error value. Secret outputs are SecretKey or
// SecretBuffer, which wipe themselves.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "platform/mlkem/mlkem1024.h"

namespace veltra::crypto {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kX25519Size = 32;

using SecretKey = platform::mlkem::SecretBytes<kKeySize>;

// A secret of any length, wiped when destroyed.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(size_t n) : bytes_(n) {}
  explicit SecretBuffer(std::span<const uint8_t> b) : bytes_(b.begin(), b.end()) {}
  SecretBuffer(const SecretBuffer&) = default;
  SecretBuffer(SecretBuffer&&) noexcept = default;
  SecretBuffer& operator=(const SecretBuffer& o) {
    if (this != &o) {
      core::Wipe(bytes_);
      bytes_ = o.bytes_;
    }
    return *this;
  }
  SecretBuffer& operator=(SecretBuffer&& o) noexcept {
    core::Wipe(bytes_);
    bytes_ = std::move(o.bytes_);
    return *this;
  }
  ~SecretBuffer() { core::Wipe(bytes_); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> span() const { return bytes_; }
  std::span<uint8_t> span() { return bytes_; }
  // The bytes as text (the buffer keeps them).
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::vector<uint8_t> bytes_;
};

// Fills `out` from the system's cryptographic random source.
core::Status RandomBytes(std::span<uint8_t> out);
// A uniform value below `bound` (> 0) from the same source.
core::Result<uint32_t> UniformBelow(uint32_t bound);

std::array<uint8_t, 20> Sha1(std::span<const uint8_t> data);
std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data);
std::array<uint8_t, 32> HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data);

// HKDF-SHA256 (extract and expand) into `out`. An empty salt is the
// all-zero salt of the extract step.
core::Status HkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt, std::string_view info,
                        std::span<uint8_t> out);

// Argon2d version 0x13, one lane, no secret or associated data, into `out`.
core::Status Argon2d(std::string_view password, std::span<const uint8_t> salt, uint32_t passes, uint32_t memory_kib,
                     std::span<uint8_t> out);

// X25519 (RFC 7748): the public key of a 32-byte private key, and the shared
// secret with a peer's public key. The private key is clamped inside the
// operation, not in the stored value. A peer value that is not 32 bytes or
// that gives the all-zero secret (a low-order point) is an error.
core::Result<std::array<uint8_t, kX25519Size>> X25519Public(std::span<const uint8_t> priv);
core::Result<SecretKey> X25519Shared(std::span<const uint8_t> priv, std::span<const uint8_t> peer);

// AES-256-GCM without associated data: ciphertext followed by the 16-byte
// tag, and its inverse. A failed authentication is kErrAuthentication.
inline const core::Sentinel kErrAuthentication{"cipher: message authentication failed"};
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;
core::Result<std::vector<uint8_t>> AesGcmSeal(std::span<const uint8_t, kKeySize> key,
                                              std::span<const uint8_t, kGcmNonceSize> nonce,
                                              std::span<const uint8_t> plaintext);
core::Result<SecretBuffer> AesGcmOpen(std::span<const uint8_t, kKeySize> key,
                                      std::span<const uint8_t, kGcmNonceSize> nonce, std::span<const uint8_t> sealed);

// Bytes of a text, for the functions above.
inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace veltra::crypto
