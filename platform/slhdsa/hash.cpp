// The keyed hashes on SHA-256 / SHA-512. OpenSSL 3 marks the low-level
// SHA256_* / SHA512_* calls deprecated, but they are the only way to copy a
// partially absorbed state by plain assignment; EVP_MD_CTX_copy_ex costs an
// allocation per call, which would dominate the several thousand calls a
// verification makes.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "platform/cpu/cpu.h"
#include "platform/slhdsa/internal.h"
#include "platform/slhdsa/sha2.h"

namespace veltra::platform::slhdsa::detail {
namespace {

// Sized for the larger SHA-512 block, so it can pad the seed for both hashes.
constexpr uint8_t kZeros[SHA512_CBLOCK] = {};

// Writes the big-endian bit length of a message into the end of its last block.
void PutBitLength(uint8_t* block_end, uint64_t bytes) {
  // For 100 bytes the length is 800 bits, 0x0320: the last byte becomes 0x20 and the one before it
  // 0x03. In a SHA-512 block the upper half of the 128-bit length stays zero from the block's
  // initialisation.
  for (int i = 0; i < 8; ++i) block_end[-1 - i] = static_cast<uint8_t>((bytes * 8) >> (8 * i));
}

// F's message after the seed block is one more block: address, input,
// padding, and the length of everything from the seed block on.
constexpr size_t kFData = Address::kSize + kN;
// If the padding did not fit, the message would need another block, and the batch code builds just
// one per job.
static_assert(kFData + 1 + 8 <= SHA256_CBLOCK);
// H's likewise: address, left, right, padding, 128-bit length.
constexpr size_t kHData = Address::kSize + 2 * kN;
static_assert(kHData + 1 + 16 <= SHA512_CBLOCK);

}  // namespace

// Seed and zeros fill exactly one block, so it is compressed at once and nothing stays buffered.
// The chaining values h are then the whole state apart from the length, which is what the batch
// functions start from.
Hasher::Hasher(const uint8_t* pk_seed) {
  SHA256_Init(&sha256_);
  SHA256_Update(&sha256_, pk_seed, kN);
  SHA256_Update(&sha256_, kZeros, SHA256_CBLOCK - kN);
  SHA512_Init(&sha512_);
  SHA512_Update(&sha512_, pk_seed, kN);
  SHA512_Update(&sha512_, kZeros, SHA512_CBLOCK - kN);
  std::copy(std::begin(sha256_.h), std::end(sha256_.h), seed256_);
  std::copy(std::begin(sha512_.h), std::end(sha512_.h), seed512_);
}

// The copied context already counts the seed block, so SHA256_Final pads for the full length and
// sha256_ stays ready for the next call.
void Hasher::F(const Address& adrs, const uint8_t* in, uint8_t* out) const {
  SHA256_CTX c = sha256_;
  SHA256_Update(&c, adrs.data(), Address::kSize);
  SHA256_Update(&c, in, kN);
  SHA256_Final(out, &c);  // SHA-256 output is exactly n bytes
}

// The digest goes through full because SHA-512 writes 64 bytes and out has room for kN. This also
// lets out be the same memory as left or right.
void Hasher::H(const Address& adrs, const uint8_t* left, const uint8_t* right, uint8_t* out) const {
  SHA512_CTX c = sha512_;
  uint8_t full[SHA512_DIGEST_LENGTH];
  SHA512_Update(&c, adrs.data(), Address::kSize);
  SHA512_Update(&c, left, kN);
  SHA512_Update(&c, right, kN);
  SHA512_Final(full, &c);
  std::memcpy(out, full, kN);
}

void Hasher::T(const Address& adrs, const uint8_t* in, size_t len, uint8_t* out) const {
  SHA512_CTX c = sha512_;
  uint8_t full[SHA512_DIGEST_LENGTH];
  SHA512_Update(&c, adrs.data(), Address::kSize);
  SHA512_Update(&c, in, len);
  SHA512_Final(full, &c);
  std::memcpy(out, full, kN);
}

// Gives the same results as the single F for each job, up to four at a time. Jobs must be
// independent: none may read what another in the same call writes, as the order of reads and
// writes depends on the path taken.
void Hasher::F(std::span<const FJob> jobs) const {
  if (!cpu::Enabled(cpu::kSha)) {
    for (const FJob& j : jobs) F(j.adrs, j.in, j.out);
    return;
  }
  // The padding and length are the same for every job, so they are written once; later rounds
  // replace just the address and input in front of them.
  uint8_t blocks[4][SHA256_CBLOCK] = {};
  for (auto& b : blocks) {
    b[kFData] = 0x80;
    PutBitLength(b + SHA256_CBLOCK, SHA256_CBLOCK + kFData);
  }
  const uint8_t* in[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
  uint8_t* out[4];
  while (!jobs.empty()) {
    const size_t n = std::min<size_t>(jobs.size(), 4);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(blocks[i], jobs[i].adrs.data(), Address::kSize);
      std::memcpy(blocks[i] + Address::kSize, jobs[i].in, kN);
      out[i] = jobs[i].out;
    }
    // In a short round the entries of out from n on are unset or left from the round before, so
    // the count goes along. The 22 jobs of a FORS level end with such a round of two.
    Sha256ShaNi(seed256_, in, out, static_cast<int>(n));
    jobs = jobs.subspan(n);
  }
}

void Hasher::H(std::span<const HJob> jobs) const {
  if (!cpu::Enabled(cpu::kAvx2)) {
    for (const HJob& j : jobs) H(j.adrs, j.left, j.right, j.out);
    return;
  }
  uint8_t blocks[4][SHA512_CBLOCK] = {};
  for (auto& b : blocks) {
    b[kHData] = 0x80;
    PutBitLength(b + SHA512_CBLOCK, SHA512_CBLOCK + kHData);
  }
  const uint8_t* in[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
  // Sha512Avx2 takes no count and fills four lanes. Spare lanes hash whatever their blocks still
  // hold, and their results stay here instead of reaching a caller's buffer.
  uint8_t results[4][kN];
  while (!jobs.empty()) {
    // A lone job is cheaper on its own than as a quarter of four lanes.
    if (jobs.size() == 1) {
      H(jobs[0].adrs, jobs[0].left, jobs[0].right, jobs[0].out);
      return;
    }
    const size_t n = std::min<size_t>(jobs.size(), 4);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(blocks[i], jobs[i].adrs.data(), Address::kSize);
      std::memcpy(blocks[i] + Address::kSize, jobs[i].left, kN);
      std::memcpy(blocks[i] + Address::kSize + kN, jobs[i].right, kN);
    }
    uint8_t* out[4] = {results[0], results[1], results[2], results[3]};
    Sha512Avx2(seed512_, in, out);
    for (size_t i = 0; i < n; ++i) std::memcpy(jobs[i].out, results[i], kN);
    jobs = jobs.subspan(n);
  }
}

// Kept apart from the finish so that a message can be absorbed in pieces. HashMessageFinish must
// then get the same r and pk_seed, because it hashes them again.
void HashMessageStart(SHA512_CTX& c, const uint8_t* r, const uint8_t* pk_seed, const uint8_t* pk_root) {
  SHA512_Init(&c);
  SHA512_Update(&c, r, kN);
  SHA512_Update(&c, pk_seed, kN);
  SHA512_Update(&c, pk_root, kN);
}

// Reuses c for the outer hash, so afterwards the context needs a new HashMessageStart before it
// takes another message.
void HashMessageFinish(SHA512_CTX& c, const uint8_t* r, const uint8_t* pk_seed, uint8_t* digest) {
  uint8_t inner[SHA512_DIGEST_LENGTH];
  SHA512_Final(inner, &c);

  // MGF1 with one block is enough: 47 bytes < 64.
  static_assert(kDigestBytes <= SHA512_DIGEST_LENGTH);
  // MGF1 appends a 32-bit block counter, which is zero for its first block.
  const uint8_t counter[4] = {0, 0, 0, 0};
  uint8_t block[SHA512_DIGEST_LENGTH];
  SHA512_Init(&c);
  SHA512_Update(&c, r, kN);
  SHA512_Update(&c, pk_seed, kN);
  SHA512_Update(&c, inner, sizeof inner);
  SHA512_Update(&c, counter, sizeof counter);
  SHA512_Final(block, &c);
  std::memcpy(digest, block, kDigestBytes);
}

void HashMessage(const uint8_t* r, const uint8_t* pk_seed, const uint8_t* pk_root, MessageParts m, uint8_t* digest) {
  SHA512_CTX c;
  HashMessageStart(c, r, pk_seed, pk_root);
  for (auto part : m) SHA512_Update(&c, part.data(), part.size());
  HashMessageFinish(c, r, pk_seed, digest);
}

// HMAC-SHA512 keyed with sk_prf over opt_rand and then the message, cut to kN bytes. A false
// return means an OpenSSL call failed or gave too little output, and out has not been written.
bool PrfMessage(const uint8_t* sk_prf, const uint8_t* opt_rand, MessageParts m, uint8_t* out) {
  struct MacFree {
    void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
  };
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  if (!mac) return false;
  std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) return false;
  // OSSL_PARAM takes a non-const pointer, hence the array; the size 0 below makes OpenSSL measure
  // the string itself.
  char digest_name[] = "SHA512";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_MAC_init(ctx.get(), sk_prf, kN, params) != 1) return false;
  if (EVP_MAC_update(ctx.get(), opt_rand, kN) != 1) return false;
  for (auto part : m) {
    if (EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1) return false;
  }
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t full_len = 0;
  if (EVP_MAC_final(ctx.get(), full, &full_len, sizeof full) != 1 || full_len < kN) return false;
  std::memcpy(out, full, kN);
  OPENSSL_cleanse(full, sizeof full);
  return true;
}

// Reads the input as one big-endian bit string and cuts it into b-bit numbers. With b = 14 and the
// bytes 0xAB 0xCD, the first is 0xABCD >> 2 = 0x2AF3, and the two bits left over begin the next.
// FORS takes 22 * 14 = 308 bits, so it reads 39 bytes and ignores the last four bits.
void BaseB(const uint8_t* in, uint32_t b, uint32_t out_len, uint32_t* out) {
  size_t at = 0;
  uint32_t bits = 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < out_len; ++i) {
    while (bits < b) {
      total = (total << 8) | in[at++];
      bits += 8;
    }
    bits -= b;
    // Digits already taken remain in total above the current one, so the mask is needed. The shift
    // of 1u requires b below 32.
    out[i] = static_cast<uint32_t>((total >> bits) & ((1u << b) - 1));
  }
}

}  // namespace veltra::platform::slhdsa::detail
