// SHA-3 and SHAKE (FIPS 202) on a Keccak-f[1600] of our own, with a
// four-way form of the permutation for callers that hash several
// independent inputs at once (keccak4.h).
//
//   uint8_t h[32];
//   keccak::Sha3_256(h, {header, body});
//   keccak::Sponge xof(keccak::kShake128Rate, keccak::kShakeDomain);
//   xof.Absorb(seed); xof.Squeeze(block); xof.Squeeze(next_block);
//
// States are wiped when they go, since several callers hash secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace veltra::platform::keccak {

// Rates in bytes: 1600 bits minus twice the security level.
inline constexpr size_t kShake128Rate = 168;
inline constexpr size_t kShake256Rate = 136;
inline constexpr size_t kSha3_256Rate = 136;
inline constexpr size_t kSha3_512Rate = 72;
inline constexpr size_t kMaxRate = kShake128Rate;

// The domain bits with the first bit of the pad10*1 rule: SHA-3 appends
// 01 and SHAKE 1111 to the message before padding.
inline constexpr uint8_t kSha3Domain = 0x06;
inline constexpr uint8_t kShakeDomain = 0x1F;

// The 1600-bit state as 25 lanes of 64 bits, lane (x, y) at x + 5 y; byte i
// of the state is byte i % 8 (little-endian) of lane i / 8.
struct State {
  uint64_t lane[25];
};

// Keccak-f[1600]: the 24 rounds.
void Permute(State& s);

// XORs `in` into the state from byte `offset` on (offset + size <= 200).
void XorBytes(State& s, size_t offset, std::span<const uint8_t> in);
// Copies state bytes from `offset` on into `out`.
void ReadBytes(const State& s, size_t offset, std::span<uint8_t> out);

// Zeroes memory in a way the optimiser keeps.
void Wipe(void* p, size_t n);

// An incremental sponge: any number of Absorb calls, then any number of
// Squeeze calls, which together give one continuous output stream.
class Sponge {
 public:
  Sponge(size_t rate, uint8_t domain) : rate_(rate), domain_(domain) {}
  ~Sponge() { Wipe(&s_, sizeof s_); }
  Sponge(const Sponge&) = delete;
  Sponge& operator=(const Sponge&) = delete;

  void Absorb(std::span<const uint8_t> in);
  void Squeeze(std::span<uint8_t> out);

 private:
  void Finish();

  State s_{};
  size_t rate_;
  uint8_t domain_;
  size_t pos_ = 0;  // bytes absorbed into, or squeezed from, the current block
  bool squeezing_ = false;
};

using Parts = std::initializer_list<std::span<const uint8_t>>;

// The hashes of the concatenation of `in`.
void Sha3_256(std::span<uint8_t, 32> out, Parts in);
void Sha3_512(std::span<uint8_t, 64> out, Parts in);
void Shake128(std::span<uint8_t> out, Parts in);
void Shake256(std::span<uint8_t> out, Parts in);

}  // namespace veltra::platform::keccak
