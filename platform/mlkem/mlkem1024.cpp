// ML-KEM-1024: the inner public-key encryption and the key encapsulation
// built on it with the Fujisaki-Okamoto transform and implicit rejection.
//
// Byte layouts (k = 4):
//   ek = t_hat (4 x 384) || rho (32)                          1568 bytes
//   dk = s_hat (4 x 384) || ek (1568) || H(ek) (32) || z (32)  3168 bytes
//   c  = u (4 x 352, 11 bits) || v (160, 5 bits)               1568 bytes

#include "platform/mlkem/mlkem1024.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "platform/mlkem/ct.h"
#include "platform/mlkem/poly.h"
#include "platform/mlkem/symmetric.h"

namespace veltra::platform::mlkem {

namespace detail {
void Cleanse(void* p, size_t n) { OPENSSL_cleanse(p, n); }
}  // namespace detail

namespace {

using namespace internal;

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
  ~WipeOnExit() { OPENSSL_cleanse(&t_, sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& t_;
};

using Matrix = PolyVec[kK];

// a[i].p[j] = A[i][j], or A[j][i] when transposed; A[i][j] comes from
// SHAKE128(rho || j || i).
bool ExpandMatrix(Matrix& a, Symmetric& sym, std::span<const uint8_t, 32> rho, bool transposed) {
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) {
      const auto row = static_cast<uint8_t>(transposed ? j : i);
      const auto col = static_cast<uint8_t>(transposed ? i : j);
      if (!SampleNtt(a[i].p[j], sym, rho, col, row)) return false;
    }
  }
  return true;
}

// Fills p with centred binomial samples from PRF(seed, nonce), nonce counting up.
bool SampleNoise(Poly& p, Symmetric& sym, std::span<const uint8_t, 32> seed, uint8_t& nonce) {
  std::array<uint8_t, 128> buf;
  WipeOnExit wipe(buf);
  if (!sym.Prf(buf, seed, nonce++)) return false;
  CbdEta2(p, buf);
  return true;
}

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
// decoded key (t_hat, rho).
bool PkeEncrypt(std::span<uint8_t, kCiphertextSize> c, Symmetric& sym, const PolyVec& t_hat,
                std::span<const uint8_t, 32> rho, std::span<const uint8_t, 32> m, std::span<const uint8_t, 32> r) {
  Matrix at;
  if (!ExpandMatrix(at, sym, rho, true)) return false;

  PolyVec y, e1, u;
  Poly e2, v, mu;
  WipeOnExit w1(y), w2(e1), w3(u);
  WipeOnExit w4(e2), w5(v), w6(mu);
  uint8_t nonce = 0;
  for (auto& p : y.p) {
    if (!SampleNoise(p, sym, r, nonce)) return false;
  }
  for (auto& p : e1.p) {
    if (!SampleNoise(p, sym, r, nonce)) return false;
  }
  if (!SampleNoise(e2, sym, r, nonce)) return false;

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
  return true;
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
    case Error::kHash:
      return "hash function failed";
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
  Symmetric sym;
  std::array<uint8_t, 64> rho_sigma;
  WipeOnExit w0(rho_sigma);
  const uint8_t k[1] = {kK};
  if (!sym.ok() || !sym.G(rho_sigma, d, k)) return std::unexpected(Error::kHash);
  const auto rho = std::span(rho_sigma).first<32>();
  const auto sigma = std::span<const uint8_t>(rho_sigma).last<32>();

  Matrix a;
  if (!ExpandMatrix(a, sym, rho, false)) return std::unexpected(Error::kHash);

  PolyVec s, e, t;
  WipeOnExit w1(s), w2(e);
  uint8_t nonce = 0;
  for (auto& p : s.p) {
    if (!SampleNoise(p, sym, sigma, nonce)) return std::unexpected(Error::kHash);
  }
  for (auto& p : e.p) {
    if (!SampleNoise(p, sym, sigma, nonce)) return std::unexpected(Error::kHash);
  }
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

  auto dk = kp.dk.span();
  EncodeVec(dk.first<kPolyVecBytes>(), s);
  std::copy(ek.begin(), ek.end(), dk.begin() + kEkOffset);
  if (!sym.H(dk.subspan<kHashOffset, 32>(), ek)) return std::unexpected(Error::kHash);
  std::copy(z.begin(), z.end(), dk.begin() + kZOffset);
  return kp;
}

Result<Encapsulation> Encaps(std::span<const uint8_t, kEncapsulationKeySize> ek,
                             std::span<const uint8_t, kSeedSize> m) {
  PolyVec t_hat;
  if (!DecodeVec(t_hat, ek.first<kPolyVecBytes>())) return std::unexpected(Error::kBadEncapsulationKey);

  Symmetric sym;
  // G(m || H(ek)) = (K, r).
  std::array<uint8_t, 32> h;
  std::array<uint8_t, 64> key_r;
  WipeOnExit w0(key_r);
  if (!sym.ok() || !sym.H(h, ek) || !sym.G(key_r, m, h)) return std::unexpected(Error::kHash);

  Encapsulation out;
  if (!PkeEncrypt(out.ciphertext, sym, t_hat, ek.subspan<kRhoOffset, 32>(), m,
                  std::span<const uint8_t>(key_r).last<32>())) {
    return std::unexpected(Error::kHash);
  }
  std::copy_n(key_r.begin(), kSharedKeySize, out.key.data());
  return out;
}

Result<SharedKey> Decaps(std::span<const uint8_t, kDecapsulationKeySize> dk,
                         std::span<const uint8_t, kCiphertextSize> c) {
  const auto dk_pke = dk.first<kPolyVecBytes>();
  const auto ek = dk.subspan<kEkOffset, kEncapsulationKeySize>();
  const auto h = dk.subspan<kHashOffset, 32>();
  const auto z = dk.subspan<kZOffset, 32>();

  Symmetric sym;
  std::array<uint8_t, 32> h_check;
  if (!sym.ok() || !sym.H(h_check, ek)) return std::unexpected(Error::kHash);
  // The hash and the key it covers are public, so a plain compare will do.
  if (!std::equal(h_check.begin(), h_check.end(), h.begin())) {
    return std::unexpected(Error::kBadDecapsulationKey);
  }

  std::array<uint8_t, 32> m;
  std::array<uint8_t, 64> key_r;
  std::array<uint8_t, 32> rejection;
  Ciphertext c2;
  WipeOnExit w0(m), w2(rejection);
  WipeOnExit w1(key_r);
  WipeOnExit w3(c2);
  PkeDecrypt(m, dk_pke, c);
  if (!sym.G(key_r, m, h) || !sym.J(rejection, z, c)) return std::unexpected(Error::kHash);

  PolyVec t_hat;
  (void)DecodeVec(t_hat, ek.first<kPolyVecBytes>());  // reduced like any stored key
  if (!PkeEncrypt(c2, sym, t_hat, ek.subspan<kRhoOffset, 32>(), m, std::span<const uint8_t>(key_r).last<32>())) {
    return std::unexpected(Error::kHash);
  }

  // The shared key is K' when the re-encryption matches and J(z || c)
  // otherwise; which one must not show in timing.
  SharedKey key;
  Select(key.span(), std::span<const uint8_t>(key_r).first<32>(), rejection, EqualMask(c, c2));
  return key;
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
  Symmetric sym;
  std::array<uint8_t, 32> h;
  if (!sym.ok() || !sym.H(h, fixed.subspan<kEkOffset, kEncapsulationKeySize>())) {
    return std::unexpected(Error::kHash);
  }
  const auto stored = fixed.subspan<kHashOffset, 32>();
  if (!std::equal(h.begin(), h.end(), stored.begin())) return std::unexpected(Error::kBadDecapsulationKey);
  return fixed;
}

std::span<const uint8_t, kEncapsulationKeySize> EncapsulationKeyOf(std::span<const uint8_t, kDecapsulationKeySize> dk) {
  return dk.subspan<kEkOffset, kEncapsulationKeySize>();
}

Result<std::span<const uint8_t, kCiphertextSize>> CheckCiphertext(std::span<const uint8_t> c) {
  if (c.size() != kCiphertextSize) return std::unexpected(Error::kBadLength);
  return c.first<kCiphertextSize>();
}

}  // namespace veltra::platform::mlkem
