// The scalar permutation and the sponge construction.
#include "platform/keccak/keccak.h"

#include <bit>
#include <cstring>

#include "platform/cpu/cpu.h"
#include "platform/keccak/constants.h"

namespace veltra::platform::keccak {

static_assert(std::endian::native == std::endian::little, "state bytes are read as little-endian lanes");

using internal::kPiSource;
using internal::kRho;
using internal::kRoundConstants;

namespace {

// Two states side by side in the compiler's generic vector type: SSE2 on
// every x86-64, plain 64-bit code where there is nothing wider. The
// portable four-way permutation runs two of these.
using Pair = uint64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline uint64_t Rotl(uint64_t x, int r) { return std::rotl(x, r); }
[[gnu::always_inline]] inline Pair Rotl(Pair x, int r) { return r == 0 ? x : (x << r) | (x >> (64 - r)); }

// One round from `a` into `e`, on one state (W = uint64_t) or two (Pair).
// Each output plane y needs five lanes of the theta-rho-pi result, so they
// are made plane by plane right before chi uses them; only those five and
// the five column parities are live besides the two states.
template <class W>
[[gnu::always_inline]] inline void Round(const W* a, W* e, uint64_t rc) {
  W c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
  W d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
  for (int y = 0; y < 5; ++y) {
    W b[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      const int src = kPiSource[x + 5 * y];
      b[x] = Rotl(a[src] ^ d[src % 5], kRho[src]);
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) e[x + 5 * y] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
  }
  e[0] ^= rc;
}

// The 24 rounds on a local copy. Two rounds per step, so the states trade
// places without a copy; the rounds inside a step are unrolled, the steps
// not: unrolling all 24 rounds measured a third slower (the code no longer
// fits the decoded instruction cache).
template <class W>
[[gnu::always_inline]] inline void Rounds(W* a) {
  W e[25];
#pragma GCC unroll 1
  for (int round = 0; round < internal::kRounds; round += 2) {
    Round(a, e, kRoundConstants[round]);
    Round(e, a, kRoundConstants[round + 1]);
  }
}

// Inlined into each variant below, so each is compiled for its own
// instruction set. The permutations leave their working copies on the
// stack for the next call to overwrite: the states that matter are their
// owners' (Sponge, FourWay), which wipe them. Wiping here as well cost
// about 4% of an ML-KEM operation.
[[gnu::always_inline]] inline void PermuteLanes(uint64_t* lanes) {
  uint64_t a[25];
  std::memcpy(a, lanes, sizeof a);
  Rounds(a);
  std::memcpy(lanes, a, sizeof a);
}

void PermutePortable(uint64_t* lanes) { PermuteLanes(lanes); }

// With BMI the and-not of chi is one instruction and rotations need no
// flags: about a tenth faster. Every processor with AVX2 has BMI1 and BMI2.
[[gnu::target("bmi,bmi2")]] void PermuteBmi(uint64_t* lanes) { PermuteLanes(lanes); }

}  // namespace

namespace internal {

void Permute1Avx512(uint64_t* lanes);  // keccak4_avx512.cpp

// States 2 half and 2 half + 1 of an interleaved four-state block.
void PermutePair(uint64_t (*lanes)[4], int half) {
  Pair a[25];
  for (int i = 0; i < 25; ++i) std::memcpy(&a[i], &lanes[i][2 * half], sizeof(Pair));
  Rounds(a);
  for (int i = 0; i < 25; ++i) std::memcpy(&lanes[i][2 * half], &a[i], sizeof(Pair));
}

}  // namespace internal

void Permute(State& s) {
  if (cpu::Enabled(cpu::kAvx512)) {
    internal::Permute1Avx512(s.lane);
  } else if (cpu::Enabled(cpu::kAvx2)) {
    PermuteBmi(s.lane);
  } else {
    PermutePortable(s.lane);
  }
}

void XorBytes(State& s, size_t offset, std::span<const uint8_t> in) {
  auto* bytes = reinterpret_cast<uint8_t*>(s.lane);
  size_t i = 0;
  // Whole lanes where the offset allows, bytes for the ragged ends.
  for (; i < in.size() && (offset + i) % 8 != 0; ++i) bytes[offset + i] ^= in[i];
  for (; i + 8 <= in.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, in.data() + i, 8);
    s.lane[(offset + i) / 8] ^= w;
  }
  for (; i < in.size(); ++i) bytes[offset + i] ^= in[i];
}

void ReadBytes(const State& s, size_t offset, std::span<uint8_t> out) {
  std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(s.lane) + offset, out.size());
}

void Wipe(void* p, size_t n) {
  std::memset(p, 0, n);
  // The memory is "used" by the empty assembly, so the stores stay.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

void Sponge::Absorb(std::span<const uint8_t> in) {
  while (!in.empty()) {
    const size_t take = std::min(in.size(), rate_ - pos_);
    XorBytes(s_, pos_, in.first(take));
    in = in.subspan(take);
    pos_ += take;
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
  }
}

void Sponge::Finish() {
  auto* bytes = reinterpret_cast<uint8_t*>(s_.lane);
  bytes[pos_] ^= domain_;
  bytes[rate_ - 1] ^= 0x80;
  Permute(s_);
  pos_ = 0;
  squeezing_ = true;
}

void Sponge::Squeeze(std::span<uint8_t> out) {
  if (!squeezing_) Finish();
  while (!out.empty()) {
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
    const size_t take = std::min(out.size(), rate_ - pos_);
    ReadBytes(s_, pos_, out.first(take));
    out = out.subspan(take);
    pos_ += take;
  }
}

namespace {

void Hash(size_t rate, uint8_t domain, std::span<uint8_t> out, Parts in) {
  Sponge sponge(rate, domain);
  for (auto part : in) sponge.Absorb(part);
  sponge.Squeeze(out);
}

}  // namespace

void Sha3_256(std::span<uint8_t, 32> out, Parts in) { Hash(kSha3_256Rate, kSha3Domain, out, in); }
void Sha3_512(std::span<uint8_t, 64> out, Parts in) { Hash(kSha3_512Rate, kSha3Domain, out, in); }
void Shake128(std::span<uint8_t> out, Parts in) { Hash(kShake128Rate, kShakeDomain, out, in); }
void Shake256(std::span<uint8_t> out, Parts in) { Hash(kShake256Rate, kShakeDomain, out, in); }

}  // namespace veltra::platform::keccak
