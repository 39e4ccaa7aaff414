// ML-KEM-1024: the inner public-key encryption and the key encapsulation
// built on it with the Fujisaki-Okamoto transform and implicit rejection.
//
// Byte layouts (k = 4):
//   ek = t_hat (4 x 384) || rho (32)                          1568 bytes
//   dk = s_hat (4 x 384) || ek (1568) || H(ek) (32) || z (32)  3168 bytes
//   c  = u (4 x 352, 11 bits) || v (160, 5 bits)               1568 bytes

#include "platform/mlkem/mlkem1024.h"

#include <algorithm>

#include "platform/keccak/keccak.h"
#include "platform/mlkem/ct.h"
#include "platform/mlkem/poly.h"
#include "platform/mlkem/symmetric.h"

namespace veltra::platform::mlkem {

namespace detail {
// A plain memset kept by a compiler barrier: OPENSSL_cleanse stores a byte
// at a time, which cost a few percent of each operation.
void Cleanse(void* p, size_t n) { keccak::Wipe(p, n); }

struct DecapsulationKeyAccess {
  static std::span<uint8_t, kDecapsulationKeySize> Bytes(DecapsulationKey& dk) { return dk.bytes_.span(); }
  static void MarkChecked(DecapsulationKey& dk) { dk.checked_ = true; }
};
}  // namespace detail

namespace {

using namespace internal;
using detail::DecapsulationKeyAccess;

constexpr size_t kRhoOffset = kPolyVecBytes;  // in ek
constexpr size_t kEkOffset = kPolyVecBytes;   // in dk
constexpr size_t kHashOffset = kEkOffset + kEncapsulationKeySize;
constexpr size_t kZOffset = kHashOffset + 32;
constexpr size_t kVOffset = kPolyDuBytes * kK;  // in c
static_assert(kZOffset + 32 == kDecapsulationKeySize);
static_assert(kVOffset + kPolyDvBytes == kCiphertextSize);
static_assert(kRhoOffset + 32 == kEncapsulationKeySize);

// Wipes an object's bytes when the scope ends, on every return path.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& t) : t_(t) {}
  ~WipeOnExit() { detail::Cleanse(&t_, sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& t_;
};

// Returns false when an encoded coefficient is not below q.
bool DecodeVec(PolyVec& v, std::span<const uint8_t, kPolyVecBytes> in) {
  bool ok = true;
  for (int i = 0; i < kK; ++i) {
    ok &= Decode12(v.p[i], in.subspan(i * kPolyBytes).first<kPolyBytes>());
  }
  return ok;
}

void EncodeVec(std::span<uint8_t, kPolyVecBytes> out, const PolyVec& v) {
  for (int i = 0; i < kK; ++i) Encode12(out.subspan(i * kPolyBytes).first<kPolyBytes>(), v.p[i]);
}

// K-PKE encryption of the 32-byte message m with randomness r under the
// decoded key t_hat and the transposed matrix expanded from its rho.
void PkeEncrypt(std::span<uint8_t, kCiphertextSize> c, const Matrix& at, const PolyVec& t_hat,
                std::span<const uint8_t, 32> m, std::span<const uint8_t, 32> r) {
  PolyVec y, e1, u;
  Poly e2, v, mu;
  WipeOnExit w1(y), w2(e1), w3(u);
  WipeOnExit w4(e2), w5(v), w6(mu);
  Poly* const noise[] = {&y.p[0], &y.p[1], &y.p[2], &y.p[3], &e1.p[0], &e1.p[1], &e1.p[2], &e1.p[3], &e2};
  SampleNoise(noise, r, 0);

  for (auto& p : y.p) Ntt(p);
  for (int i = 0; i < kK; ++i) {
    BaseMulAcc(u.p[i], at[i], y);
    InvNtt(u.p[i]);
    Add(u.p[i], e1.p[i]);
    CompressU(c.subspan(i * kPolyDuBytes).first<kPolyDuBytes>(), u.p[i]);
  }
  BaseMulAcc(v, t_hat, y);
  InvNtt(v);
  Add(v, e2);
  FromMessage(mu, m);
  Add(v, mu);
  CompressV(c.subspan<kVOffset, kPolyDvBytes>(), v);
}

void PkeDecrypt(std::span<uint8_t, 32> m, std::span<const uint8_t, kPolyVecBytes> dk_pke,
                std::span<const uint8_t, kCiphertextSize> c) {
  PolyVec u, s;
  Poly v, w;
  WipeOnExit w1(u), w2(s);
  WipeOnExit w3(v), w4(w);
  for (int i = 0; i < kK; ++i) {
    DecompressU(u.p[i], c.subspan(i * kPolyDuBytes).first<kPolyDuBytes>());
    Ntt(u.p[i]);
  }
  DecompressV(v, c.subspan<kVOffset, kPolyDvBytes>());
  // A stored s_hat is reduced mod q like any key; only public keys are
  // refused for out-of-range coefficients.
  (void)DecodeVec(s, dk_pke);
  BaseMulAcc(w, s, u);
  InvNtt(w);
  Sub(v, w);
  ToMessage(m, v);
}

}  // namespace

std::string_view Describe(Error e) {
  switch (e) {
    case Error::kRandomSource:
      return "random source failed";
    case Error::kBadLength:
      return "wrong length";
    case Error::kBadEncapsulationKey:
      return "encapsulation key coefficient out of range";
    case Error::kBadDecapsulationKey:
      return "decapsulation key hash mismatch";
  }
  return "unknown error";
}

Result<KeyPair> KeyGen(std::span<const uint8_t, kSeedSize> d, std::span<const uint8_t, kSeedSize> z) {
  std::array<uint8_t, 64> rho_sigma;
  WipeOnExit w0(rho_sigma);
  const uint8_t k[1] = {kK};
  G(rho_sigma, d, k);
  const auto rho = std::span(rho_sigma).first<32>();
  const auto sigma = std::span<const uint8_t>(rho_sigma).last<32>();

  Matrix a;
  ExpandMatrix(a, rho, false);

  PolyVec s, e, t;
  WipeOnExit w1(s), w2(e);
  Poly* const noise[] = {&s.p[0], &s.p[1], &s.p[2], &s.p[3], &e.p[0], &e.p[1], &e.p[2], &e.p[3]};
  SampleNoise(noise, sigma, 0);
  for (auto& p : s.p) Ntt(p);
  for (auto& p : e.p) Ntt(p);
  for (int i = 0; i < kK; ++i) {
    BaseMulAcc(t.p[i], a[i], s);
    ToMont(t.p[i]);
    Add(t.p[i], e.p[i]);
  }

  KeyPair kp;
  auto ek = std::span(kp.ek);
  EncodeVec(ek.first<kPolyVecBytes>(), t);
  std::copy(rho.begin(), rho.end(), ek.begin() + kRhoOffset);

  auto dk = DecapsulationKeyAccess::Bytes(kp.dk);
  EncodeVec(dk.first<kPolyVecBytes>(), s);
  std::copy(ek.begin(), ek.end(), dk.begin() + kEkOffset);
  H(dk.subspan<kHashOffset, 32>(), ek);
  std::copy(z.begin(), z.end(), dk.begin() + kZOffset);
  DecapsulationKeyAccess::MarkChecked(kp.dk);
  return kp;
}

Result<Encapsulation> Encaps(std::span<const uint8_t, kEncapsulationKeySize> ek,
                             std::span<const uint8_t, kSeedSize> m) {
  PolyVec t_hat;
  if (!DecodeVec(t_hat, ek.first<kPolyVecBytes>())) return std::unexpected(Error::kBadEncapsulationKey);

  // H(ek) runs in a lane beside the matrix; then G(m || H(ek)) = (K, r).
  std::array<uint8_t, 32> h;
  const SideHash hash_ek{SideHash::kH, ek, {}, h};
  Matrix at;
  ExpandMatrix(at, ek.subspan<kRhoOffset, 32>(), true, &hash_ek);
  std::array<uint8_t, 64> key_r;
  WipeOnExit w0(key_r);
  G(key_r, m, h);

  Encapsulation out;
  PkeEncrypt(out.ciphertext, at, t_hat, m, std::span<const uint8_t>(key_r).last<32>());
  std::copy_n(key_r.begin(), kSharedKeySize, out.key.data());
  return out;
}

Result<SharedKey> Decaps(const DecapsulationKey& key, std::span<const uint8_t, kCiphertextSize> c) {
  if (key.empty()) return std::unexpected(Error::kBadDecapsulationKey);
  const auto dk = key.span();
  const auto dk_pke = dk.first<kPolyVecBytes>();
  const auto ek = dk.subspan<kEkOffset, kEncapsulationKeySize>();
  const auto h = dk.subspan<kHashOffset, 32>();
  const auto z = dk.subspan<kZOffset, 32>();

  std::array<uint8_t, 32> m;
  std::array<uint8_t, 64> key_r;
  std::array<uint8_t, 32> rejection;
  Ciphertext c2;
  WipeOnExit w0(m), w2(rejection);
  WipeOnExit w1(key_r);
  WipeOnExit w3(c2);
  PkeDecrypt(m, dk_pke, c);
  G(key_r, m, h);

  // J(z || c), the implicit-rejection key, runs in a lane beside the matrix.
  const SideHash hash_zc{SideHash::kJ, z, c, rejection};
  Matrix at;
  ExpandMatrix(at, ek.subspan<kRhoOffset, 32>(), true, &hash_zc);
  PolyVec t_hat;
  (void)DecodeVec(t_hat, ek.first<kPolyVecBytes>());  // reduced like any stored key
  PkeEncrypt(c2, at, t_hat, m, std::span<const uint8_t>(key_r).last<32>());

  // The shared key is K' when the re-encryption matches and J(z || c)
  // otherwise; which one must not show in timing.
  SharedKey out;
  Select(out.span(), std::span<const uint8_t>(key_r).first<32>(), rejection, EqualMask(c, c2));
  return out;
}

Result<std::span<const uint8_t, kEncapsulationKeySize>> CheckEncapsulationKey(std::span<const uint8_t> ek) {
  if (ek.size() != kEncapsulationKeySize) return std::unexpected(Error::kBadLength);
  const auto fixed = ek.first<kEncapsulationKeySize>();
  PolyVec t_hat;
  if (!DecodeVec(t_hat, fixed.first<kPolyVecBytes>())) return std::unexpected(Error::kBadEncapsulationKey);
  return fixed;
}

Result<std::span<const uint8_t, kDecapsulationKeySize>> CheckDecapsulationKey(std::span<const uint8_t> dk) {
  if (dk.size() != kDecapsulationKeySize) return std::unexpected(Error::kBadLength);
  const auto fixed = dk.first<kDecapsulationKeySize>();
  std::array<uint8_t, 32> h;
  H(h, fixed.subspan<kEkOffset, kEncapsulationKeySize>());
  // The hash and the key it covers are public, so a plain compare will do.
  const auto stored = fixed.subspan<kHashOffset, 32>();
  if (!std::equal(h.begin(), h.end(), stored.begin())) return std::unexpected(Error::kBadDecapsulationKey);
  return fixed;
}

Result<DecapsulationKey> LoadDecapsulationKey(std::span<const uint8_t> dk) {
  auto checked = CheckDecapsulationKey(dk);
  if (!checked) return std::unexpected(checked.error());
  DecapsulationKey key;
  std::ranges::copy(*checked, DecapsulationKeyAccess::Bytes(key).begin());
  DecapsulationKeyAccess::MarkChecked(key);
  return key;
}

std::span<const uint8_t, kEncapsulationKeySize> EncapsulationKeyOf(std::span<const uint8_t, kDecapsulationKeySize> dk) {
  return dk.subspan<kEkOffset, kEncapsulationKeySize>();
}

Result<std::span<const uint8_t, kCiphertextSize>> CheckCiphertext(std::span<const uint8_t> c) {
  if (c.size() != kCiphertextSize) return std::unexpected(Error::kBadLength);
  return c.first<kCiphertextSize>();
}

}  // namespace veltra::platform::mlkem
