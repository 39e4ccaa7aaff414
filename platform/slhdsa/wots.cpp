// One-time signatures (WOTS+, w = 16): 67 hash chains of length 15.
#include <cstring>

#include "platform/slhdsa/internal.h"

namespace veltra::platform::slhdsa::detail {
namespace {

// Walks `steps` links of a chain starting at position `start`.
void Chain(const Hasher& hs, const uint8_t* in, uint32_t start, uint32_t steps, Address& adrs, uint8_t* out) {
  if (out != in) std::memcpy(out, in, kN);
  for (uint32_t j = start; j < start + steps; ++j) {
    adrs.SetHash(j);
    hs.F(adrs, out, out);
  }
}

// The message's 64 base-16 digits followed by the 3 digits of its checksum;
// the checksum makes raising any digit lower another.
void Digits(const uint8_t* msg, uint32_t* digits) {
  BaseB(msg, kLogW, kLen1, digits);
  uint32_t csum = 0;
  for (uint32_t i = 0; i < kLen1; ++i) csum += kW - 1 - digits[i];
  csum <<= 4;  // (8 - len2 * lg_w % 8) % 8: align the 12 checksum bits to 2 bytes
  const uint8_t bytes[2] = {static_cast<uint8_t>(csum >> 8), static_cast<uint8_t>(csum)};
  BaseB(bytes, kLogW, kLen2, digits + kLen1);
}

Address SecretAddress(const Address& adrs) {
  Address sk = adrs;
  sk.SetTypeAndClear(AddrType::kWotsPrf);
  sk.SetKeyPair(adrs.KeyPair());
  return sk;
}

void Compress(const Hasher& hs, const Address& adrs, const uint8_t* ends, uint8_t* pk) {
  Address pk_adrs = adrs;
  pk_adrs.SetTypeAndClear(AddrType::kWotsPk);
  pk_adrs.SetKeyPair(adrs.KeyPair());
  hs.T(pk_adrs, ends, kLen * kN, pk);
}

}  // namespace

void WotsPkGen(const Hasher& hs, const uint8_t* sk_seed, Address& adrs, uint8_t* pk) {
  uint8_t ends[kLen * kN];
  Address sk_adrs = SecretAddress(adrs);
  for (uint32_t i = 0; i < kLen; ++i) {
    sk_adrs.SetChain(i);
    uint8_t* end = ends + i * kN;
    hs.PRF(sk_adrs, sk_seed, end);
    adrs.SetChain(i);
    Chain(hs, end, 0, kW - 1, adrs, end);
  }
  Compress(hs, adrs, ends, pk);
}

void WotsSign(const Hasher& hs, const uint8_t* msg, const uint8_t* sk_seed, Address& adrs, uint8_t* sig) {
  uint32_t digits[kLen];
  Digits(msg, digits);
  Address sk_adrs = SecretAddress(adrs);
  for (uint32_t i = 0; i < kLen; ++i) {
    sk_adrs.SetChain(i);
    uint8_t* out = sig + i * kN;
    hs.PRF(sk_adrs, sk_seed, out);
    adrs.SetChain(i);
    Chain(hs, out, 0, digits[i], adrs, out);
  }
}

// Every chain ends at position 15, so the chains are walked together, one
// position at a time: at position j, each chain that starts at or below j
// takes its step, all of them as one batch.
void WotsPkFromSig(const Hasher& hs, const uint8_t* sig, const uint8_t* msg, Address& adrs, uint8_t* pk) {
  uint32_t digits[kLen];
  Digits(msg, digits);
  uint8_t ends[kLen * kN];
  std::memcpy(ends, sig, sizeof ends);
  FJob jobs[kLen];
  for (uint32_t j = 0; j < kW - 1; ++j) {
    size_t n = 0;
    for (uint32_t i = 0; i < kLen; ++i) {
      if (digits[i] > j) continue;
      FJob& job = jobs[n++];
      job.adrs = adrs;
      job.adrs.SetChain(i);
      job.adrs.SetHash(j);
      job.in = job.out = ends + i * kN;
    }
    hs.F(std::span<const FJob>(jobs, n));
  }
  Compress(hs, adrs, ends, pk);
}

}  // namespace veltra::platform::slhdsa::detail
