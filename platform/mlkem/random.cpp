// Key generation and encapsulation with randomness from the system source.

#include <openssl/rand.h>

#include "platform/mlkem/mlkem1024.h"

namespace veltra::platform::mlkem {

// One draw fills both seeds: the first kSeedSize bytes become KeyGen's first argument and the rest
// its second. RAND_bytes reports success only as 1, so a negative result is caught as well as 0.
Result<KeyPair> KeyGenRandom() {
  SecretBytes<2 * kSeedSize> seeds;
  if (RAND_bytes(seeds.data(), static_cast<int>(seeds.size())) != 1) {
    return std::unexpected(Error::kRandomSource);
  }
  const auto all = std::span<const uint8_t, 2 * kSeedSize>(seeds.span());
  return KeyGen(all.first<kSeedSize>(), all.last<kSeedSize>());
}

Result<Encapsulation> EncapsRandom(std::span<const uint8_t, kEncapsulationKeySize> ek) {
  SecretBytes<kSeedSize> m;
  // Failure returns before Encaps runs, so no ciphertext is ever made from an unfilled m.
  if (RAND_bytes(m.data(), static_cast<int>(m.size())) != 1) return std::unexpected(Error::kRandomSource);
  return Encaps(ek, m.span());
}

}  // namespace veltra::platform::mlkem
