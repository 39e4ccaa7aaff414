#include "platform/mlkem/symmetric.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/keccak/keccak.h"
#include "platform/keccak/keccak4.h"

namespace veltra::platform::mlkem::internal {
namespace {

namespace keccak = platform::keccak;

constexpr size_t kPrfBytes = 64 * 2;  // 64 eta bytes per 256 coefficients, eta = 2

// Coefficients of one matrix entry as they are accepted; the slack takes
// the candidates of a whole block past the 256th, so sampling a block never
// checks for room.
struct Sampled {
  int16_t c[kN + kSampleSlack];
  int n = 0;
};

}  // namespace

void H(std::span<uint8_t, 32> out, std::span<const uint8_t> in) { keccak::Sha3_256(out, {in}); }

void G(std::span<uint8_t, 64> out, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  keccak::Sha3_512(out, {a, b});
}

void ExpandMatrix(Matrix& a, std::span<const uint8_t, 32> rho, bool transposed, const SideHash* side) {
  // The side hash goes first: it is the longest job (twelve blocks against
  // three), and the scheduler packs best with long jobs first.
  std::array<keccak::Job, kK * kK + 1> jobs;
  std::array<std::array<uint8_t, 2>, kK * kK> suffix;
  size_t n = 0;
  if (side != nullptr) {
    jobs[n++] = side->kind == SideHash::kH
                    ? keccak::Job{keccak::kSha3_256Rate, keccak::kSha3Domain, {side->in, side->in2}}
                    : keccak::Job{keccak::kShake256Rate, keccak::kShakeDomain, {side->in, side->in2}};
  }
  const size_t first = n;
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) {
      // Entry (i, j) of the stored matrix comes from SHAKE128(rho || col || row).
      const int row = transposed ? j : i, col = transposed ? i : j;
      suffix[i * kK + j] = {static_cast<uint8_t>(col), static_cast<uint8_t>(row)};
      jobs[n++] = keccak::Job{keccak::kShake128Rate, keccak::kShakeDomain, {rho, suffix[i * kK + j]}};
    }
  }

  std::array<Sampled, kK * kK> sampled;
  keccak::RunFourWay(std::span(jobs).first(n), [&](size_t job, std::span<const uint8_t> block) {
    if (job < first) {
      std::copy_n(block.begin(), 32, side->out.begin());
      return true;
    }
    Sampled& s = sampled[job - first];
    s.n = RejectSample(s.c, s.n, block.first<keccak::kShake128Rate>());
    return s.n >= kN;
  });
  for (int e = 0; e < kK * kK; ++e) std::memcpy(a[e / kK].p[e % kK].c, sampled[e].c, sizeof(int16_t) * kN);
}

void SampleNoise(std::span<Poly* const> polys, std::span<const uint8_t, 32> seed, uint8_t first_nonce) {
  constexpr size_t kMax = 2 * kK + 1;
  std::array<keccak::Job, kMax> jobs;
  std::array<uint8_t, kMax> nonces;
  for (size_t i = 0; i < polys.size(); ++i) {
    nonces[i] = static_cast<uint8_t>(first_nonce + i);
    jobs[i] = keccak::Job{keccak::kShake256Rate, keccak::kShakeDomain, {seed, std::span(nonces).subspan(i, 1)}};
  }
  static_assert(kPrfBytes <= keccak::kShake256Rate, "one block holds the PRF output");
  keccak::RunFourWay(std::span(jobs).first(polys.size()), [&](size_t job, std::span<const uint8_t> block) {
    CbdEta2(*polys[job], block.first<kPrfBytes>());
    return true;
  });
}

}  // namespace veltra::platform::mlkem::internal
