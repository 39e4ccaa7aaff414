// Few-time signatures (FORS): 22 trees of height 14; the message digest
// picks one leaf in each.
#include <cstring>

#include "platform/slhdsa/internal.h"

namespace veltra::platform::slhdsa::detail {
namespace {

void SecretLeaf(const Hasher& hs, const uint8_t* sk_seed, const Address& adrs, uint32_t idx, uint8_t* out) {
  Address sk = adrs;
  sk.SetTypeAndClear(AddrType::kForsPrf);
  sk.SetKeyPair(adrs.KeyPair());
  sk.SetTreeIndex(idx);
  hs.PRF(sk, sk_seed, out);
}

void ForsNode(const Hasher& hs, const uint8_t* sk_seed, uint32_t i, uint32_t z, Address& adrs, uint8_t* out) {
  if (z == 0) {
    uint8_t sk[kN];
    SecretLeaf(hs, sk_seed, adrs, i, sk);
    adrs.SetTreeHeight(0);
    adrs.SetTreeIndex(i);
    hs.F(adrs, sk, out);
    return;
  }
  uint8_t children[2 * kN];
  ForsNode(hs, sk_seed, 2 * i, z - 1, adrs, children);
  ForsNode(hs, sk_seed, 2 * i + 1, z - 1, adrs, children + kN);
  adrs.SetTreeHeight(z);
  adrs.SetTreeIndex(i);
  hs.H(adrs, children, children + kN, out);
}

}  // namespace

void ForsSign(const Hasher& hs, const uint8_t* md, const uint8_t* sk_seed, Address& adrs, uint8_t* sig) {
  uint32_t indices[kForsTrees];
  BaseB(md, kForsHeight, kForsTrees, indices);
  for (uint32_t i = 0; i < kForsTrees; ++i) {
    uint8_t* out = sig + i * (1 + kForsHeight) * kN;
    SecretLeaf(hs, sk_seed, adrs, (i << kForsHeight) + indices[i], out);
    for (uint32_t j = 0; j < kForsHeight; ++j) {
      const uint32_t sibling = (indices[i] >> j) ^ 1;
      ForsNode(hs, sk_seed, (i << (kForsHeight - j)) + sibling, j, adrs, out + (1 + j) * kN);
    }
  }
}

void ForsPkFromSig(const Hasher& hs, const uint8_t* sig, const uint8_t* md, Address& adrs, uint8_t* pk) {
  uint32_t indices[kForsTrees];
  BaseB(md, kForsHeight, kForsTrees, indices);
  uint8_t roots[kForsTrees * kN];
  for (uint32_t i = 0; i < kForsTrees; ++i) {
    const uint8_t* sk = sig + i * (1 + kForsHeight) * kN;
    const uint8_t* auth = sk + kN;
    uint32_t index = (i << kForsHeight) + indices[i];
    adrs.SetTreeHeight(0);
    adrs.SetTreeIndex(index);
    uint8_t node[kN];
    hs.F(adrs, sk, node);
    for (uint32_t j = 0; j < kForsHeight; ++j) {
      adrs.SetTreeHeight(j + 1);
      const bool left = ((indices[i] >> j) & 1) == 0;
      index >>= 1;
      adrs.SetTreeIndex(index);
      if (left) {
        hs.H(adrs, node, auth + j * kN, node);
      } else {
        hs.H(adrs, auth + j * kN, node, node);
      }
    }
    std::memcpy(roots + i * kN, node, kN);
  }
  Address pk_adrs = adrs;
  pk_adrs.SetTypeAndClear(AddrType::kForsRoots);
  pk_adrs.SetKeyPair(adrs.KeyPair());
  hs.T(pk_adrs, roots, sizeof roots, pk);
}

}  // namespace veltra::platform::slhdsa::detail
