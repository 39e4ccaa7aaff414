// Few-time signatures (FORS): 22 trees of height 14; the message digest
// picks one leaf in each.
#include <cstring>

#include "platform/slhdsa/internal.h"

namespace veltra::platform::slhdsa::detail {
namespace {

// Works on a copy, so the caller's address keeps its type. Changing the type clears the key pair,
// which is therefore set again from adrs.
void SecretLeaf(const Hasher& hs, const uint8_t* sk_seed, const Address& adrs, uint32_t idx, uint8_t* out) {
  Address sk = adrs;
  sk.SetTypeAndClear(AddrType::kForsPrf);
  sk.SetKeyPair(adrs.KeyPair());
  sk.SetTreeIndex(idx);
  hs.PRF(sk, sk_seed, out);
}

// Computes node i at height z by recursion from its 2^z leaves, with i counted across all the
// trees. The calls for the children overwrite the height and index in adrs, so both are set again
// before the parent is hashed.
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
    // Each tree takes 15 * kN bytes of the signature: the chosen secret leaf, then 14 sibling
    // nodes from the bottom up.
    uint8_t* out = sig + i * (1 + kForsHeight) * kN;
    SecretLeaf(hs, sk_seed, adrs, (i << kForsHeight) + indices[i], out);
    for (uint32_t j = 0; j < kForsHeight; ++j) {
      // For leaf 5 the siblings are 4 at height 0, 3 at height 1 and 0 at height 2. Each level
      // halves the nodes per tree, so tree i starts at i << (14 - j).
      const uint32_t sibling = (indices[i] >> j) ^ 1;
      ForsNode(hs, sk_seed, (i << (kForsHeight - j)) + sibling, j, adrs, out + (1 + j) * kN);
    }
  }
}

// The 22 trees are climbed together, one level at a time, each level one
// batch of independent hashes.
void ForsPkFromSig(const Hasher& hs, const uint8_t* sig, const uint8_t* md, Address& adrs, uint8_t* pk) {
  uint32_t indices[kForsTrees];
  BaseB(md, kForsHeight, kForsTrees, indices);
  uint8_t roots[kForsTrees * kN];
  FJob leaves[kForsTrees];
  for (uint32_t i = 0; i < kForsTrees; ++i) {
    FJob& leaf = leaves[i];
    leaf.adrs = adrs;
    leaf.adrs.SetTreeHeight(0);
    leaf.adrs.SetTreeIndex((i << kForsHeight) + indices[i]);
    leaf.in = sig + i * (1 + kForsHeight) * kN;
    leaf.out = roots + i * kN;
  }
  hs.F(leaves);

  HJob nodes[kForsTrees];
  for (uint32_t j = 0; j < kForsHeight; ++j) {
    for (uint32_t i = 0; i < kForsTrees; ++i) {
      const uint8_t* auth = sig + i * (1 + kForsHeight) * kN + kN + j * kN;
      uint8_t* node = roots + i * kN;
      const bool left = ((indices[i] >> j) & 1) == 0;
      HJob& job = nodes[i];
      job.adrs = adrs;
      job.adrs.SetTreeHeight(j + 1);
      // Tree 1 with leaf 5 has global leaf 16389, whose parent is 16389 >> 1 = 8194, or node 2
      // after the 8192 of tree 0.
      job.adrs.SetTreeIndex(((i << kForsHeight) + indices[i]) >> (j + 1));
      job.left = left ? node : auth;
      job.right = left ? auth : node;
      // The parent replaces its child in roots; Hasher::H finishes reading its inputs before it
      // writes there.
      job.out = node;
    }
    hs.H(nodes);
  }
  Address pk_adrs = adrs;
  pk_adrs.SetTypeAndClear(AddrType::kForsRoots);
  pk_adrs.SetKeyPair(adrs.KeyPair());
  hs.T(pk_adrs, roots, sizeof roots, pk);
}

}  // namespace veltra::platform::slhdsa::detail
