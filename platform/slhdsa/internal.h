// Building blocks shared by the signing and verification code: parameters,
// the compressed hash address, the tweakable hashes and the tree layers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/sha.h>

#include "platform/slhdsa/slhdsa_sha2_256s.h"

namespace veltra::platform::slhdsa::detail {

inline constexpr uint32_t kFullHeight = 64;  // h
inline constexpr uint32_t kLayers = 8;       // d
inline constexpr uint32_t kTreeHeight = 8;   // h' = h / d
inline constexpr uint32_t kForsHeight = 14;  // a
inline constexpr uint32_t kForsTrees = 22;   // k
inline constexpr uint32_t kLogW = 4;
inline constexpr uint32_t kW = 16;
inline constexpr uint32_t kLen1 = 64;  // 8n / lg w
inline constexpr uint32_t kLen2 = 3;
inline constexpr uint32_t kLen = kLen1 + kLen2;
// Digest bytes: ceil(k a / 8) for FORS, then the tree and leaf indexes.
inline constexpr size_t kForsMsgBytes = 39;
inline constexpr size_t kTreeIdxBytes = 7;
inline constexpr size_t kLeafIdxBytes = 1;
inline constexpr size_t kDigestBytes = kForsMsgBytes + kTreeIdxBytes + kLeafIdxBytes;

inline constexpr size_t kWotsSigBytes = kLen * kN;
inline constexpr size_t kXmssSigBytes = kWotsSigBytes + kTreeHeight * kN;
inline constexpr size_t kForsSigBytes = kForsTrees * (1 + kForsHeight) * kN;
static_assert(kN + kForsSigBytes + kLayers * kXmssSigBytes == kSignatureSize);

enum class AddrType : uint8_t {
  kWotsHash = 0,
  kWotsPk = 1,
  kTree = 2,
  kForsTree = 3,
  kForsRoots = 4,
  kWotsPrf = 5,
  kForsPrf = 6,
};

// The 22-byte compressed address that the SHA2 instantiation hashes:
// layer (1), tree (8), type (1), key pair (4), chain or height (4), hash or
// index (4). Kept compressed throughout so no conversion sits on the hot path.
class Address {
 public:
  static constexpr size_t kSize = 22;

  void SetLayer(uint32_t layer) { b_[0] = static_cast<uint8_t>(layer); }
  void SetTree(uint64_t tree) { Put(1, 8, tree); }
  void SetTypeAndClear(AddrType type) {
    b_[9] = static_cast<uint8_t>(type);
    for (size_t i = 10; i < kSize; ++i) b_[i] = 0;
  }
  void SetKeyPair(uint32_t i) { Put(10, 4, i); }
  uint32_t KeyPair() const { return static_cast<uint32_t>(Get(10)); }
  void SetChain(uint32_t i) { Put(14, 4, i); }
  void SetTreeHeight(uint32_t z) { Put(14, 4, z); }
  void SetHash(uint32_t i) { Put(18, 4, i); }
  void SetTreeIndex(uint32_t i) { Put(18, 4, i); }
  uint32_t TreeIndex() const { return static_cast<uint32_t>(Get(18)); }

  const uint8_t* data() const { return b_.data(); }

 private:
  void Put(size_t at, size_t width, uint64_t v) {
    for (size_t i = 0; i < width; ++i) b_[at + width - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint64_t Get(size_t at) const {
    uint64_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | b_[at + i];
    return v;
  }

  std::array<uint8_t, kSize> b_{};
};

// One F or H call of a batch: independent of the others in the batch, and
// out may be the same memory as in (or left, or right).
struct FJob {
  Address adrs;
  const uint8_t* in;
  uint8_t* out;
};

struct HJob {
  Address adrs;
  const uint8_t* left;
  const uint8_t* right;
  uint8_t* out;
};

// The keyed hashes F, H, T and PRF. Each starts with PK.seed padded to a
// full compression block, so that block is absorbed once here and every call
// resumes from the saved state: F and PRF then cost one SHA-256 compression
// and H one SHA-512 compression.
//
// Verification spends nearly all its time in F and H, on many independent
// inputs at once (the chains of a one-time signature, the trees of a
// few-time one), so those come in batches as well: four SHA-256 blocks at a
// time with the SHA instructions, four SHA-512 blocks with AVX2, where the
// processor has them, and one call after another otherwise.
class Hasher {
 public:
  explicit Hasher(const uint8_t* pk_seed);

  void F(const Address& adrs, const uint8_t* in, uint8_t* out) const;
  void H(const Address& adrs, const uint8_t* left, const uint8_t* right, uint8_t* out) const;
  void T(const Address& adrs, const uint8_t* in, size_t len, uint8_t* out) const;
  void PRF(const Address& adrs, const uint8_t* sk_seed, uint8_t* out) const { F(adrs, sk_seed, out); }

  void F(std::span<const FJob> jobs) const;
  void H(std::span<const HJob> jobs) const;

 private:
  SHA256_CTX sha256_;
  SHA512_CTX sha512_;
  // The same two states as plain words, for the batch kernels.
  uint32_t seed256_[8];
  uint64_t seed512_[8];
};

// The message is handed around in pieces so the pure-mode prefix never
// forces a copy of a large message.
using MessageParts = std::span<const std::span<const uint8_t>>;

// H_msg: MGF1-SHA-512(R || PK.seed || SHA-512(R || PK.seed || PK.root || M)).
void HashMessage(const uint8_t* r, const uint8_t* pk_seed, const uint8_t* pk_root, MessageParts m,
                 uint8_t* digest /* kDigestBytes */);
// H_msg for a message that arrives in pieces: Start absorbs R || PK.seed ||
// PK.root into `c`, the caller adds M, Finish makes the digest.
void HashMessageStart(SHA512_CTX& c, const uint8_t* r, const uint8_t* pk_seed, const uint8_t* pk_root);
void HashMessageFinish(SHA512_CTX& c, const uint8_t* r, const uint8_t* pk_seed, uint8_t* digest /* kDigestBytes */);
// PRF_msg: HMAC-SHA-512(SK.prf, opt_rand || M), truncated to n.
bool PrfMessage(const uint8_t* sk_prf, const uint8_t* opt_rand, MessageParts m, uint8_t* out);

void WotsPkGen(const Hasher& hs, const uint8_t* sk_seed, Address& adrs, uint8_t* pk);
void WotsSign(const Hasher& hs, const uint8_t* msg, const uint8_t* sk_seed, Address& adrs, uint8_t* sig);
void WotsPkFromSig(const Hasher& hs, const uint8_t* sig, const uint8_t* msg, Address& adrs, uint8_t* pk);

void XmssNode(const Hasher& hs, const uint8_t* sk_seed, uint32_t i, uint32_t z, Address& adrs, uint8_t* out);
void HtSign(const Hasher& hs, const uint8_t* msg, const uint8_t* sk_seed, uint64_t idx_tree, uint32_t idx_leaf,
            uint8_t* sig);
bool HtVerify(const Hasher& hs, const uint8_t* msg, const uint8_t* sig, uint64_t idx_tree, uint32_t idx_leaf,
              const uint8_t* pk_root);

void ForsSign(const Hasher& hs, const uint8_t* md, const uint8_t* sk_seed, Address& adrs, uint8_t* sig);
void ForsPkFromSig(const Hasher& hs, const uint8_t* sig, const uint8_t* md, Address& adrs, uint8_t* pk);

// base_2b: the first out_len b-bit big-endian words of `in`.
void BaseB(const uint8_t* in, uint32_t b, uint32_t out_len, uint32_t* out);

}  // namespace veltra::platform::slhdsa::detail
