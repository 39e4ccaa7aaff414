#include "platform/mlkem/symmetric.h"

namespace veltra::platform::mlkem::internal {
namespace {

// Fetched once: an explicit fetch saves the implicit one that every
// EVP_DigestInit with a built-in EVP_MD would do. They stay for the life of
// the process on purpose.
const EVP_MD* Sha3_256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  return md;
}
const EVP_MD* Sha3_512() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
  return md;
}
const EVP_MD* Shake128() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHAKE128", nullptr);
  return md;
}
const EVP_MD* Shake256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
  return md;
}

}  // namespace

Symmetric::Symmetric() : ctx_(EVP_MD_CTX_new()) {}

Symmetric::~Symmetric() { EVP_MD_CTX_free(ctx_); }

bool Symmetric::Run(const EVP_MD* md, std::span<uint8_t> out, bool xof, std::span<const uint8_t> a,
                    std::span<const uint8_t> b) {
  if (ctx_ == nullptr || md == nullptr) return false;
  bool good = EVP_DigestInit_ex2(ctx_, md, nullptr) == 1 &&
              (a.empty() || EVP_DigestUpdate(ctx_, a.data(), a.size()) == 1) &&
              (b.empty() || EVP_DigestUpdate(ctx_, b.data(), b.size()) == 1);
  if (good) {
    if (xof) {
      good = EVP_DigestFinalXOF(ctx_, out.data(), out.size()) == 1;
    } else {
      unsigned int n = 0;
      good = static_cast<size_t>(EVP_MD_get_size(md)) == out.size() && EVP_DigestFinal_ex(ctx_, out.data(), &n) == 1 &&
             n == out.size();
    }
  }
  // Drop the sponge state now rather than at the next use.
  EVP_MD_CTX_reset(ctx_);
  return good;
}

bool Symmetric::H(std::span<uint8_t, 32> out, std::span<const uint8_t> in) {
  return Run(Sha3_256(), out, false, in, {});
}

bool Symmetric::G(std::span<uint8_t, 64> out, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return Run(Sha3_512(), out, false, a, b);
}

bool Symmetric::J(std::span<uint8_t, 32> out, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return Run(Shake256(), out, true, a, b);
}

bool Symmetric::Prf(std::span<uint8_t, 128> out, std::span<const uint8_t, 32> s, uint8_t n) {
  const uint8_t suffix[1] = {n};
  return Run(Shake256(), out, true, s, suffix);
}

bool Symmetric::Xof(std::span<uint8_t> out, std::span<const uint8_t, 32> rho, uint8_t j, uint8_t i) {
  const uint8_t suffix[2] = {j, i};
  return Run(Shake128(), out, true, rho, suffix);
}

}  // namespace veltra::platform::mlkem::internal
