// ML-KEM-1024 key encapsulation (FIPS 203), on our own Keccak, with AVX2
// kernels chosen at run time where the processor has them (the portable
// ones compute exactly the same).
//
// The deterministic functions (KeyGen, Encaps, Decaps) take their
// randomness as arguments so they can be checked against known answers;
// KeyGenRandom and EncapsRandom draw it from the system's random source and
// report a failure of that source instead of going on without it.
//
// Secret bytes (decapsulation keys, shared keys, seeds) live in SecretBytes,
// which wipes itself when destroyed. A decapsulation key is checked once,
// when it is made or loaded, not on every decapsulation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace veltra::platform::mlkem {

inline constexpr size_t kEncapsulationKeySize = 1568;
inline constexpr size_t kDecapsulationKeySize = 3168;
inline constexpr size_t kCiphertextSize = 1568;
inline constexpr size_t kSharedKeySize = 32;
inline constexpr size_t kSeedSize = 32;

enum class Error {
  kRandomSource,         // the random source failed
  kBadLength,            // an input has the wrong length
  kBadEncapsulationKey,  // a coefficient of the key is not below the modulus
  kBadDecapsulationKey,  // the stored hash of the encapsulation key does not match
};

// Short lower-case text of an error, for wrapping into a caller's message.
std::string_view Describe(Error e);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

namespace detail {
// Zeroes memory in a way the optimiser keeps.
void Cleanse(void* p, size_t n);
}  // namespace detail

// A fixed-size secret that is wiped on destruction (and before reuse by
// assignment, since the old bytes are overwritten in place).
template <size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { detail::Cleanse(bytes_.data(), N); }

  std::span<uint8_t, N> span() { return bytes_; }
  std::span<const uint8_t, N> span() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return N; }

 private:
  std::array<uint8_t, N> bytes_{};
};

using EncapsulationKey = std::array<uint8_t, kEncapsulationKeySize>;
using Ciphertext = std::array<uint8_t, kCiphertextSize>;
using SharedKey = SecretBytes<kSharedKeySize>;

namespace detail {
struct DecapsulationKeyAccess;
}  // namespace detail

// A decapsulation key whose stored hash of its encapsulation key has been
// checked: by KeyGen, which made it, or by LoadDecapsulationKey. Decaps
// relies on that and does not hash the encapsulation key again. A
// default-constructed key is empty and Decaps refuses it. Read-only, so the
// check stays true; wiped when destroyed.
class DecapsulationKey {
 public:
  DecapsulationKey() = default;

  std::span<const uint8_t, kDecapsulationKeySize> span() const { return bytes_.span(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return kDecapsulationKeySize; }
  bool empty() const { return !checked_; }

 private:
  friend struct detail::DecapsulationKeyAccess;

  SecretBytes<kDecapsulationKeySize> bytes_;
  bool checked_ = false;
};

struct KeyPair {
  EncapsulationKey ek;
  DecapsulationKey dk;
};

struct Encapsulation {
  SharedKey key;
  Ciphertext ciphertext;
};

// Key pair from the two 32-byte seeds d and z.
Result<KeyPair> KeyGen(std::span<const uint8_t, kSeedSize> d, std::span<const uint8_t, kSeedSize> z);

// Shared key and ciphertext for ek with the 32-byte randomness m. Fails with
// kBadEncapsulationKey when ek does not pass CheckEncapsulationKey.
Result<Encapsulation> Encaps(std::span<const uint8_t, kEncapsulationKeySize> ek, std::span<const uint8_t, kSeedSize> m);

// Shared key of c under dk. A ciphertext that was not made for dk yields a
// pseudorandom key derived from dk's secret z and c (implicit rejection),
// never an error; the only error is kBadDecapsulationKey for an empty dk.
Result<SharedKey> Decaps(const DecapsulationKey& dk, std::span<const uint8_t, kCiphertextSize> c);

// Checks for bytes from outside: the length, and for the encapsulation key
// that every coefficient is below the modulus, for the decapsulation key
// that the hash of its embedded encapsulation key matches. On success they
// return the same bytes as a fixed-size view.
Result<std::span<const uint8_t, kEncapsulationKeySize>> CheckEncapsulationKey(std::span<const uint8_t> ek);
Result<std::span<const uint8_t, kDecapsulationKeySize>> CheckDecapsulationKey(std::span<const uint8_t> dk);
Result<std::span<const uint8_t, kCiphertextSize>> CheckCiphertext(std::span<const uint8_t> c);

// A decapsulation key from outside bytes, after CheckDecapsulationKey's
// checks (kBadLength, kBadDecapsulationKey).
Result<DecapsulationKey> LoadDecapsulationKey(std::span<const uint8_t> dk);

// The encapsulation key that every decapsulation key carries inside it.
std::span<const uint8_t, kEncapsulationKeySize> EncapsulationKeyOf(std::span<const uint8_t, kDecapsulationKeySize> dk);

// The same with randomness from the system's random source.
Result<KeyPair> KeyGenRandom();
Result<Encapsulation> EncapsRandom(std::span<const uint8_t, kEncapsulationKeySize> ek);

}  // namespace veltra::platform::mlkem
