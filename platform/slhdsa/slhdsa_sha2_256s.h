// Stateless hash-based signatures, SHA2-256s parameter set (n = 32,
// h = 64, d = 8, a = 14, k = 22, w = 16), built on OpenSSL's SHA-256,
// SHA-512 and HMAC.
//
// Verification is the hot path (a canary check, the sigvet tool) and runs in
// about a millisecond; signing walks whole trees and takes a good part of a
// second, which is fine for the fixtures and tools that need it.
//
// This library stands alone: it knows nothing of the client's own error
// type, so callers map `slhdsa::Error` to theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltra::platform::slhdsa {

inline constexpr size_t kN = 32;
inline constexpr size_t kSeedSize = kN;
// PK.seed || PK.root
inline constexpr size_t kPublicKeySize = 2 * kN;
// SK.seed || SK.prf || PK.seed || PK.root
inline constexpr size_t kSecretKeySize = 4 * kN;
inline constexpr size_t kSignatureSize = 29792;
inline constexpr size_t kMaxContextSize = 255;

enum class Errc {
  kBadPublicKeyLength,
  kBadSecretKeyLength,
  kContextTooLong,
  kRandomSource,
  kCrypto,
};

struct Error {
  Errc code;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Seed = std::span<const uint8_t, kSeedSize>;
using PublicKeyBytes = std::array<uint8_t, kPublicKeySize>;
using Signature = std::vector<uint8_t>;

// The secret key wipes itself when it goes.
class SecretKey {
 public:
  explicit SecretKey(const std::array<uint8_t, kSecretKeySize>& bytes) : bytes_(bytes) {}
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  const std::array<uint8_t, kSecretKeySize>& bytes() const { return bytes_; }
  // The public half (PK.seed || PK.root) kept at the end of the secret key.
  PublicKeyBytes public_key() const;

 private:
  std::array<uint8_t, kSecretKeySize> bytes_;
};

struct KeyPair {
  PublicKeyBytes public_key;
  SecretKey secret_key;
};

// Checks the length of an encoded public key (the only thing that can be
// wrong with one) and copies it out.
Result<PublicKeyBytes> ParsePublicKey(std::span<const uint8_t> bytes);
Result<SecretKey> ParseSecretKey(std::span<const uint8_t> bytes);

// Deterministic key generation from the three seeds.
KeyPair KeyGen(Seed sk_seed, Seed sk_prf, Seed pk_seed);
// Key generation from the system's random source.
Result<KeyPair> GenerateKey();

// Pure verification: the signed string is 0x00, len(context), context,
// message. A signature of the wrong length, or a context longer than 255
// bytes, does not verify.
bool Verify(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> message,
            std::span<const uint8_t> signature, std::span<const uint8_t> context = {});
// Pure verification of a message that arrives in pieces (a file read from
// disk a block at a time): Update with each piece in order, then Finish,
// which gives the same answer as Verify over the whole message. The key
// and signature are copied in.
class StreamVerifier {
 public:
  StreamVerifier(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> signature,
                 std::span<const uint8_t> context = {});
  ~StreamVerifier();
  StreamVerifier(const StreamVerifier&) = delete;
  StreamVerifier& operator=(const StreamVerifier&) = delete;
  void Update(std::span<const uint8_t> piece);
  // The verdict; false also for every call after the first.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Verification of the message as given, with no domain prefix.
bool VerifyInternal(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature);

// Pure signing. The deterministic variant uses PK.seed as the per-signature
// randomness; the hedged one draws it from the system's random source.
Result<Signature> SignDeterministic(const SecretKey& secret_key, std::span<const uint8_t> message,
                                    std::span<const uint8_t> context = {});
Result<Signature> Sign(const SecretKey& secret_key, std::span<const uint8_t> message,
                       std::span<const uint8_t> context = {});
// Signing of the message as given; `addrnd` absent means deterministic.
Result<Signature> SignInternal(const SecretKey& secret_key, std::span<const uint8_t> message,
                               std::optional<Seed> addrnd);

}  // namespace veltra::platform::slhdsa
