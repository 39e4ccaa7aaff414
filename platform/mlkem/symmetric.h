// The hash functions of ML-KEM, on OpenSSL's EVP interface.
#pragma once

#include <cstdint>
#include <span>

#include <openssl/evp.h>

namespace veltra::platform::mlkem::internal {

// One digest context reused for every hash of an operation, so a key
// generation or decapsulation allocates it once. Each call returns false
// when OpenSSL fails; the context is reset (and its state wiped by the
// provider) before each use and when this object dies.
class Symmetric {
 public:
  Symmetric();
  ~Symmetric();
  Symmetric(const Symmetric&) = delete;
  Symmetric& operator=(const Symmetric&) = delete;

  bool ok() const { return ctx_ != nullptr; }

  // H: SHA3-256.
  [[nodiscard]] bool H(std::span<uint8_t, 32> out, std::span<const uint8_t> in);
  // G: SHA3-512 of a || b.
  [[nodiscard]] bool G(std::span<uint8_t, 64> out, std::span<const uint8_t> a, std::span<const uint8_t> b);
  // J: 32 bytes of SHAKE256 of a || b.
  [[nodiscard]] bool J(std::span<uint8_t, 32> out, std::span<const uint8_t> a, std::span<const uint8_t> b);
  // PRF for eta = 2: 128 bytes of SHAKE256 of s || n.
  [[nodiscard]] bool Prf(std::span<uint8_t, 128> out, std::span<const uint8_t, 32> s, uint8_t n);
  // XOF: SHAKE128 of rho || j || i, as many bytes as out holds.
  [[nodiscard]] bool Xof(std::span<uint8_t> out, std::span<const uint8_t, 32> rho, uint8_t j, uint8_t i);

 private:
  bool Run(const EVP_MD* md, std::span<uint8_t> out, bool xof, std::span<const uint8_t> a, std::span<const uint8_t> b);
  EVP_MD_CTX* ctx_;
};

}  // namespace veltra::platform::mlkem::internal
