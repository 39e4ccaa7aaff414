// Key generation, signing and verification on top of the FORS and
// hypertree layers.
#include "platform/slhdsa/slhdsa_sha2_256s.h"

// The streaming verifier feeds SHA-512 through the same low-level calls as
// the hashes (see hash.cpp for why those).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/slhdsa/internal.h"

namespace veltra::platform::slhdsa {
namespace {

using detail::Address;
using detail::AddrType;
using detail::Hasher;
using detail::MessageParts;

// Names the key pair that signs the FORS key: one of 2^56 bottom-layer trees, and one of the 2^8
// leaves in it.
struct Indexes {
  uint64_t tree;
  uint32_t leaf;
};

// The digest splits into the FORS message, then the tree and leaf that sign
// the FORS key (big-endian, reduced to 56 and 8 bits).
Indexes SplitDigest(const uint8_t* digest) {
  uint64_t tree = 0;
  // Bytes 0 to 38 of the digest are the FORS message, 39 to 45 the tree index and 46 the leaf
  // index.
  for (size_t i = 0; i < detail::kTreeIdxBytes; ++i) {
    tree = (tree << 8) | digest[detail::kForsMsgBytes + i];
  }
  // 64 - 8 leaves 56 bits, exactly what seven bytes supply, so with these parameters the mask
  // removes nothing; it would matter if the index did not fill its bytes.
  tree &= (uint64_t{1} << (detail::kFullHeight - detail::kTreeHeight)) - 1;
  const uint32_t leaf = digest[detail::kForsMsgBytes + detail::kTreeIdxBytes] & ((1u << detail::kTreeHeight) - 1);
  return {tree, leaf};
}

// The checks after H_msg: the FORS key from the digest, then the hypertree
// up to the root. `sig` has the signature's size.
bool VerifyDigest(const uint8_t* pk, const uint8_t* digest, const uint8_t* sig) {
  // The key is PK.seed then PK.root. The signature is R, the FORS part and the hypertree part, so
  // with n = 32 they start at bytes 0, 32 and 32 + 22 * 15 * 32 = 10592.
  const uint8_t* pk_seed = pk;
  const uint8_t* pk_root = pk + kN;
  const uint8_t* fors_sig = sig + kN;
  const uint8_t* ht_sig = fors_sig + detail::kForsSigBytes;
  const Indexes idx = SplitDigest(digest);

  Hasher hs(pk_seed);
  Address adrs;
  // The key pair has to be set after the type, because SetTypeAndClear zeroes everything from byte
  // 10 on. The tree index lies before that and survives, and the layer stays 0 from construction.
  adrs.SetTree(idx.tree);
  adrs.SetTypeAndClear(AddrType::kForsTree);
  adrs.SetKeyPair(idx.leaf);
  uint8_t fors_pk[kN];
  // This call gives no verdict: it only computes the key that the FORS signature implies. The
  // answer comes from HtVerify, which gets that key as its message.
  detail::ForsPkFromSig(hs, fors_sig, digest, adrs, fors_pk);
  return detail::HtVerify(hs, fors_pk, ht_sig, idx.tree, idx.leaf, pk_root);
}

bool VerifyParts(std::span<const uint8_t, kPublicKeySize> pk, MessageParts m, std::span<const uint8_t> sig) {
  // Must come before anything reads the signature, since VerifyDigest cuts it at fixed offsets
  // without further bounds checks.
  if (sig.size() != kSignatureSize) return false;
  uint8_t digest[detail::kDigestBytes];
  detail::HashMessage(sig.data(), pk.data(), pk.data() + kN, m, digest);
  return VerifyDigest(pk.data(), digest, sig.data());
}

Result<Signature> SignParts(const SecretKey& sk, MessageParts m, const uint8_t* opt_rand) {
  // The secret key is four n-byte fields in a row: SK.seed, SK.prf, PK.seed and PK.root.
  const uint8_t* sk_seed = sk.bytes().data();
  const uint8_t* sk_prf = sk_seed + kN;
  const uint8_t* pk_seed = sk_seed + 2 * kN;
  const uint8_t* pk_root = sk_seed + 3 * kN;

  Signature sig(kSignatureSize);
  uint8_t* r = sig.data();
  // R is written straight into the front of the signature, and the digest below is computed from
  // that copy, just as the verifier will do.
  if (!detail::PrfMessage(sk_prf, opt_rand, m, r)) {
    return std::unexpected(Error{Errc::kCrypto, "slh-dsa: hmac-sha-512 failed"});
  }
  uint8_t digest[detail::kDigestBytes];
  detail::HashMessage(r, pk_seed, pk_root, m, digest);
  const Indexes idx = SplitDigest(digest);

  Hasher hs(pk_seed);
  Address adrs;
  // The address is built exactly as in VerifyDigest; any difference would make the verifier derive
  // another FORS key.
  adrs.SetTree(idx.tree);
  adrs.SetTypeAndClear(AddrType::kForsTree);
  adrs.SetKeyPair(idx.leaf);
  uint8_t* fors_sig = r + kN;
  detail::ForsSign(hs, digest, sk_seed, adrs, fors_sig);
  uint8_t fors_pk[kN];
  // The FORS key is rebuilt from the fresh signature with the verifier's own routine, so the
  // hypertree signs the very value that verification will compute.
  detail::ForsPkFromSig(hs, fors_sig, digest, adrs, fors_pk);
  detail::HtSign(hs, fors_pk, sk_seed, idx.tree, idx.leaf, fors_sig + detail::kForsSigBytes);
  return sig;
}

// 0x00 || len(ctx) || ctx: the domain prefix of a pure signature.
struct PurePrefix {
  uint8_t head[2];
  std::span<const uint8_t> context;
  // Views of the prefix, the context and the message in hashing order. Nothing is copied, so the
  // caller's buffers have to outlive this object.
  std::span<const uint8_t> parts[3];

  // The length has to fit one byte, so callers check the context size first; 256 would wrap to 0.
  PurePrefix(std::span<const uint8_t> ctx, std::span<const uint8_t> message)
      : head{0, static_cast<uint8_t>(ctx.size())}, context(ctx), parts{head, ctx, message} {}
  PurePrefix(const PurePrefix&) = delete;  // `parts` points into this object
  PurePrefix& operator=(const PurePrefix&) = delete;
};

}  // namespace

// OPENSSL_cleanse is used because a plain memset on a dying object may be optimized away.
SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

PublicKeyBytes SecretKey::public_key() const {
  PublicKeyBytes pk;
  // The public key is the tail of the secret key, from PK.seed at byte 64 onwards.
  std::memcpy(pk.data(), bytes_.data() + 2 * kN, kPublicKeySize);
  return pk;
}

Result<PublicKeyBytes> ParsePublicKey(std::span<const uint8_t> bytes) {
  // The length is the only check, and it must be exact because the copy below has a fixed size.
  if (bytes.size() != kPublicKeySize) {
    return std::unexpected(Error{Errc::kBadPublicKeyLength, "invalid public key length " +
                                                                std::to_string(bytes.size()) + " (want " +
                                                                std::to_string(kPublicKeySize) + ")"});
  }
  PublicKeyBytes pk;
  std::memcpy(pk.data(), bytes.data(), kPublicKeySize);
  return pk;
}

// Checks the length and takes the bytes as they are; PK.root comes from the input and is not
// rebuilt from the seeds.
Result<SecretKey> ParseSecretKey(std::span<const uint8_t> bytes) {
  if (bytes.size() != kSecretKeySize) {
    return std::unexpected(Error{Errc::kBadSecretKeyLength, "invalid secret key length " +
                                                                std::to_string(bytes.size()) + " (want " +
                                                                std::to_string(kSecretKeySize) + ")"});
  }
  std::array<uint8_t, kSecretKeySize> raw;
  std::memcpy(raw.data(), bytes.data(), kSecretKeySize);
  SecretKey sk(raw);
  // The stack copy holds the secret seeds, so it is wiped once sk has been built from it.
  OPENSSL_cleanse(raw.data(), raw.size());
  return sk;
}

// Deterministic: the same three seeds give the same pair. They fill the first 96 bytes of the key,
// and the computed root takes the last 32.
KeyPair KeyGen(Seed sk_seed, Seed sk_prf, Seed pk_seed) {
  std::array<uint8_t, kSecretKeySize> raw;
  std::memcpy(raw.data(), sk_seed.data(), kN);
  std::memcpy(raw.data() + kN, sk_prf.data(), kN);
  std::memcpy(raw.data() + 2 * kN, pk_seed.data(), kN);

  Hasher hs(pk_seed.data());
  Address adrs;
  // The public root belongs to the top layer, number 7, whose single tree has index 0, the value a
  // new address already holds. Node 0 at height 8 is the root over its 256 leaves.
  adrs.SetLayer(detail::kLayers - 1);
  detail::XmssNode(hs, sk_seed.data(), 0, detail::kTreeHeight, adrs, raw.data() + 3 * kN);

  KeyPair kp{{}, SecretKey(raw)};
  // Taken from the finished secret key, so the two halves of the pair agree.
  kp.public_key = kp.secret_key.public_key();
  OPENSSL_cleanse(raw.data(), raw.size());
  return kp;
}

Result<KeyPair> GenerateKey() {
  uint8_t seeds[3 * kN];
  // One draw covers the three seeds. RAND_bytes returns 1 on success, and any other result ends
  // the call before a key is made.
  if (RAND_bytes(seeds, sizeof seeds) != 1) {
    return std::unexpected(Error{Errc::kRandomSource, "slh-dsa: random source failed"});
  }
  KeyPair kp = KeyGen(Seed(seeds, kN), Seed(seeds + kN, kN), Seed(seeds + 2 * kN, kN));
  OPENSSL_cleanse(seeds, sizeof seeds);
  return kp;
}

bool Verify(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> message,
            std::span<const uint8_t> signature, std::span<const uint8_t> context) {
  // Checked before PurePrefix is built, as its length byte cannot hold more than 255.
  if (context.size() > kMaxContextSize) return false;
  PurePrefix p(context, message);
  return VerifyParts(public_key, p.parts, signature);
}

bool VerifyInternal(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature) {
  // The message is hashed without the prefix, so a signature from Sign matches here only if the
  // caller puts the prefix in front: for an empty context, two zero bytes and then the message.
  const std::span<const uint8_t> parts[1] = {message};
  return VerifyParts(public_key, parts, signature);
}

// Owns copies of the key and the signature, so the caller's buffers need not outlive the
// constructor.
struct StreamVerifier::State {
  PublicKeyBytes pk;
  Signature sig;
  bool usable;  // the signature has its size and the context is not too long
  SHA512_CTX hash;
};

StreamVerifier::StreamVerifier(std::span<const uint8_t, kPublicKeySize> public_key, std::span<const uint8_t> signature,
                               std::span<const uint8_t> context)
    : s_(std::make_unique<State>()) {
  std::memcpy(s_->pk.data(), public_key.data(), kPublicKeySize);
  s_->sig.assign(signature.begin(), signature.end());
  // A bad size is remembered rather than reported: Update then ignores its input and Finish
  // returns false.
  s_->usable = signature.size() == kSignatureSize && context.size() <= kMaxContextSize;
  if (!s_->usable) return;
  // R is hashed ahead of the message, which is why the signature must be known before the first
  // piece arrives.
  detail::HashMessageStart(s_->hash, s_->sig.data(), s_->pk.data(), s_->pk.data() + kN);
  // The same prefix that PurePrefix builds, so the outcome equals Verify on the joined pieces,
  // wherever the message is split.
  const uint8_t head[2] = {0, static_cast<uint8_t>(context.size())};
  SHA512_Update(&s_->hash, head, sizeof head);
  SHA512_Update(&s_->hash, context.data(), context.size());
}

StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::Update(std::span<const uint8_t> piece) {
  if (s_->usable) SHA512_Update(&s_->hash, piece.data(), piece.size());
}

bool StreamVerifier::Finish() {
  if (!s_->usable) return false;
  // The hash state is used up by the digest, so a second Finish returns false even if the first
  // returned true, and later Update calls do nothing.
  s_->usable = false;  // one answer per message
  uint8_t digest[detail::kDigestBytes];
  detail::HashMessageFinish(s_->hash, s_->sig.data(), s_->pk.data(), digest);
  return VerifyDigest(s_->pk.data(), digest, s_->sig.data());
}

Result<Signature> SignInternal(const SecretKey& secret_key, std::span<const uint8_t> message,
                               std::optional<Seed> addrnd) {
  const std::span<const uint8_t> parts[1] = {message};
  // Without addrnd, PK.seed stands in for the randomness, which makes the signature repeatable.
  const uint8_t* opt_rand = addrnd ? addrnd->data() : secret_key.bytes().data() + 2 * kN;
  return SignParts(secret_key, parts, opt_rand);
}

Result<Signature> SignDeterministic(const SecretKey& secret_key, std::span<const uint8_t> message,
                                    std::span<const uint8_t> context) {
  if (context.size() > kMaxContextSize) {
    return std::unexpected(Error{Errc::kContextTooLong, "slh-dsa: context longer than 255 bytes"});
  }
  PurePrefix p(context, message);
  // PK.seed serves as opt_rand, so the same key, message and context give the same signature.
  return SignParts(secret_key, p.parts, secret_key.bytes().data() + 2 * kN);
}

Result<Signature> Sign(const SecretKey& secret_key, std::span<const uint8_t> message,
                       std::span<const uint8_t> context) {
  if (context.size() > kMaxContextSize) {
    return std::unexpected(Error{Errc::kContextTooLong, "slh-dsa: context longer than 255 bytes"});
  }
  uint8_t addrnd[kN];
  // A failed random source ends in an error; there is no fallback to deterministic signing.
  if (RAND_bytes(addrnd, sizeof addrnd) != 1) {
    return std::unexpected(Error{Errc::kRandomSource, "slh-dsa: random source failed"});
  }
  PurePrefix p(context, message);
  // Fresh randomness changes R, and with it the digest and the chosen leaf, so signing one message
  // twice gives different signatures that both verify.
  return SignParts(secret_key, p.parts, addrnd);
}

}  // namespace veltra::platform::slhdsa
