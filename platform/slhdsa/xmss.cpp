// Merkle trees of WOTS+ keys (height 8) and the hypertree of eight layers
// of them.
#include <cstring>

#include "platform/slhdsa/internal.h"

namespace veltra::platform::slhdsa::detail {
namespace {

// Writes the one-time signature first and the siblings on the path from leaf idx to the root after
// it, lowest first. For idx 5 those are node 4 at height 0, then 3, 0 and 1.
void XmssSign(const Hasher& hs, const uint8_t* msg, const uint8_t* sk_seed, uint32_t idx, Address& adrs, uint8_t* sig) {
  uint8_t* auth = sig + kWotsSigBytes;
  for (uint32_t j = 0; j < kTreeHeight; ++j) {
    XmssNode(hs, sk_seed, (idx >> j) ^ 1, j, adrs, auth + j * kN);
  }
  // XmssNode leaves adrs describing the last node it visited, so type and key pair are set anew.
  adrs.SetTypeAndClear(AddrType::kWotsHash);
  adrs.SetKeyPair(idx);
  WotsSign(hs, msg, sk_seed, adrs, sig);
}

// root may share its buffer with msg, because msg is fully used before root is written.
void XmssPkFromSig(const Hasher& hs, uint32_t idx, const uint8_t* sig, const uint8_t* msg, Address& adrs,
                   uint8_t* root) {
  adrs.SetTypeAndClear(AddrType::kWotsHash);
  adrs.SetKeyPair(idx);
  uint8_t node[kN];
  WotsPkFromSig(hs, sig, msg, adrs, node);

  const uint8_t* auth = sig + kWotsSigBytes;
  adrs.SetTypeAndClear(AddrType::kTree);
  uint32_t index = idx;
  for (uint32_t k = 0; k < kTreeHeight; ++k) {
    adrs.SetTreeHeight(k + 1);
    // Bit k of idx tells whether the node is a left child, which fixes the order of the hash
    // inputs. For idx 5 the node is right, left, right, under parents 2, 1 and 0.
    const bool left = ((idx >> k) & 1) == 0;
    index >>= 1;
    adrs.SetTreeIndex(index);
    if (left) {
      hs.H(adrs, node, auth + k * kN, node);
    } else {
      hs.H(adrs, auth + k * kN, node, node);
    }
  }
  std::memcpy(root, node, kN);
}

}  // namespace

// Node i at height z covers 2^z leaves from i * 2^z on: node 1 at height 2 is built from leaves 4
// to 7.
void XmssNode(const Hasher& hs, const uint8_t* sk_seed, uint32_t i, uint32_t z, Address& adrs, uint8_t* out) {
  if (z == 0) {
    adrs.SetTypeAndClear(AddrType::kWotsHash);
    adrs.SetKeyPair(i);
    WotsPkGen(hs, sk_seed, adrs, out);
    return;
  }
  uint8_t children[2 * kN];
  XmssNode(hs, sk_seed, 2 * i, z - 1, adrs, children);
  XmssNode(hs, sk_seed, 2 * i + 1, z - 1, adrs, children + kN);
  // The recursion overwrites adrs, so this node's address can be set only after both children are
  // done.
  adrs.SetTypeAndClear(AddrType::kTree);
  adrs.SetTreeHeight(z);
  adrs.SetTreeIndex(i);
  hs.H(adrs, children, children + kN, out);
}

void HtSign(const Hasher& hs, const uint8_t* msg, const uint8_t* sk_seed, uint64_t idx_tree, uint32_t idx_leaf,
            uint8_t* sig) {
  Address adrs;
  adrs.SetTree(idx_tree);
  uint8_t root[kN];
  std::memcpy(root, msg, kN);
  for (uint32_t j = 0; j < kLayers; ++j) {
    if (j > 0) {
      // The low 8 bits pick the leaf and the rest the tree one layer up: 0x1234 gives leaf 0x34 of
      // tree 0x12.
      idx_leaf = static_cast<uint32_t>(idx_tree & ((1u << kTreeHeight) - 1));
      idx_tree >>= kTreeHeight;
      adrs.SetLayer(j);
      adrs.SetTree(idx_tree);
    }
    uint8_t* layer_sig = sig + j * kXmssSigBytes;
    XmssSign(hs, root, sk_seed, idx_leaf, adrs, layer_sig);
    // Recovering the root from the fresh signature is far cheaper than building the tree again.
    // The top root is not needed, as no layer signs it.
    if (j + 1 < kLayers) XmssPkFromSig(hs, idx_leaf, layer_sig, root, adrs, root);
  }
}

// A wrong signature does not stop the walk; it leads to a different root, and the final comparison
// decides. The length of sig is not checked here.
bool HtVerify(const Hasher& hs, const uint8_t* msg, const uint8_t* sig, uint64_t idx_tree, uint32_t idx_leaf,
              const uint8_t* pk_root) {
  Address adrs;
  adrs.SetTree(idx_tree);
  uint8_t node[kN];
  XmssPkFromSig(hs, idx_leaf, sig, msg, adrs, node);
  for (uint32_t j = 1; j < kLayers; ++j) {
    idx_leaf = static_cast<uint32_t>(idx_tree & ((1u << kTreeHeight) - 1));
    idx_tree >>= kTreeHeight;
    adrs.SetLayer(j);
    adrs.SetTree(idx_tree);
    XmssPkFromSig(hs, idx_leaf, sig + j * kXmssSigBytes, node, adrs, node);
  }
  // Everything compared here is public, so a plain comparison is fine.
  return std::memcmp(node, pk_root, kN) == 0;
}

}  // namespace veltra::platform::slhdsa::detail
