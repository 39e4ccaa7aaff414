#include "platform/keccak/keccak.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/cpu/cpu.h"
#include "platform/keccak/keccak4.h"
#include "testing/support/cpu_paths.h"

namespace veltra::platform::keccak {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 8));
  return b;
}

// OpenSSL's SHA-3 as the independent reference.
Bytes Reference(const char* name, std::span<const uint8_t> in, size_t out_len) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Bytes out(out_len);
  const bool xof = std::string(name).starts_with("SHAKE");
  unsigned int n = 0;
  const bool ok =
      EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
      (xof ? EVP_DigestFinalXOF(ctx, out.data(), out.size()) : EVP_DigestFinal_ex(ctx, out.data(), &n)) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  EXPECT_TRUE(ok) << name;
  return out;
}

// Each test runs on the portable path and, where the processor has them, on
// the AVX2 and AVX-512 paths.
class KeccakPaths : public testing::CpuPaths {};

const unsigned kPaths[] = {0u, cpu::kAvx2, cpu::kAvx2 | cpu::kAvx512};

INSTANTIATE_TEST_SUITE_P(Path, KeccakPaths, ::testing::ValuesIn(kPaths), testing::CpuPathName);

// Lengths around each rate, where the padding moves into a block of its own.
const size_t kLengths[] = {0, 1, 7, 8, 33, 71, 72, 73, 135, 136, 137, 167, 168, 169, 335, 336, 1568, 1600};

TEST_P(KeccakPaths, OneShotHashesMatchReference) {
  for (size_t len : kLengths) {
    SCOPED_TRACE("input of " + std::to_string(len) + " bytes");
    const Bytes in = Pattern(len, static_cast<uint8_t>(len));
    // Split in two at an odd place, to cover absorbing in pieces.
    const auto a = std::span<const uint8_t>(in).first(len / 3);
    const auto b = std::span<const uint8_t>(in).subspan(len / 3);
    uint8_t h256[32], h512[64];
    Sha3_256(h256, {a, b});
    Sha3_512(h512, {a, b});
    EXPECT_EQ(Bytes(h256, h256 + 32), Reference("SHA3-256", in, 32));
    EXPECT_EQ(Bytes(h512, h512 + 64), Reference("SHA3-512", in, 64));
    for (size_t out_len : {size_t{1}, size_t{32}, size_t{136}, size_t{168}, size_t{505}}) {
      Bytes o128(out_len), o256(out_len);
      Shake128(o128, {a, b});
      Shake256(o256, {a, b});
      EXPECT_EQ(o128, Reference("SHAKE128", in, out_len)) << out_len << " bytes out";
      EXPECT_EQ(o256, Reference("SHAKE256", in, out_len)) << out_len << " bytes out";
    }
  }
}

// Squeezing in uneven pieces gives the same stream as one long squeeze.
TEST_P(KeccakPaths, SqueezeInPiecesIsOneStream) {
  const Bytes in = Pattern(40, 9);
  Sponge sponge(kShake128Rate, kShakeDomain);
  sponge.Absorb(in);
  Bytes got;
  for (size_t piece : {1, 167, 168, 3, 500}) {
    Bytes part(piece);
    sponge.Squeeze(part);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, Reference("SHAKE128", in, got.size()));
}

// The scheduler with more jobs than lanes, of mixed rates and lengths, and
// sinks that want different amounts: every job's stream matches its
// one-shot hash.
TEST_P(KeccakPaths, FourWayJobsMatchOneShot) {
  struct Want {
    const char* name;
    size_t rate;
    uint8_t domain;
    size_t in_len;
    size_t blocks;
  };
  const Want wants[] = {
      {"SHA3-256", kSha3_256Rate, kSha3Domain, 1568, 1},  {"SHAKE128", kShake128Rate, kShakeDomain, 34, 3},
      {"SHAKE256", kShake256Rate, kShakeDomain, 1600, 2}, {"SHAKE128", kShake128Rate, kShakeDomain, 34, 5},
      {"SHAKE256", kShake256Rate, kShakeDomain, 33, 1},   {"SHAKE128", kShake128Rate, kShakeDomain, 168, 1},
      {"SHA3-512", kSha3_512Rate, kSha3Domain, 72, 1},    {"SHAKE128", kShake128Rate, kShakeDomain, 0, 2},
      {"SHAKE256", kShake256Rate, kShakeDomain, 136, 4},
  };
  std::vector<Bytes> inputs;
  std::vector<Job> jobs;
  for (const auto& w : wants) inputs.push_back(Pattern(w.in_len, static_cast<uint8_t>(inputs.size())));
  for (size_t i = 0; i < std::size(wants); ++i) {
    const auto in = std::span<const uint8_t>(inputs[i]);
    jobs.push_back(Job{wants[i].rate, wants[i].domain, {in.first(in.size() / 2), in.subspan(in.size() / 2)}});
  }
  std::vector<Bytes> got(jobs.size());
  RunFourWay(jobs, [&](size_t job, std::span<const uint8_t> block) {
    EXPECT_EQ(block.size(), wants[job].rate);
    got[job].insert(got[job].end(), block.begin(), block.end());
    return got[job].size() == wants[job].blocks * wants[job].rate;
  });
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    ASSERT_EQ(got[i].size(), wants[i].blocks * wants[i].rate);
    if (std::string(wants[i].name).starts_with("SHAKE")) {
      EXPECT_EQ(got[i], Reference(wants[i].name, inputs[i], got[i].size()));
    } else {
      // A fixed-length hash is the front of its first block.
      const size_t digest = wants[i].rate == kSha3_256Rate ? 32 : 64;
      EXPECT_EQ(Bytes(got[i].begin(), got[i].begin() + digest), Reference(wants[i].name, inputs[i], digest));
    }
  }
}

// Every form of the four-way permutation agrees with the portable one on
// four unrelated states, through several calls.
TEST_P(KeccakPaths, FourWayPermutationMatchesPortable) {
  State4 s;
  for (int i = 0; i < 25; ++i) {
    for (int k = 0; k < 4; ++k) s.lane[i][k] = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i * 4 + k + 1);
  }
  State4 portable = s, path = s;
  for (int call = 0; call < 3; ++call) {
    {
      cpu::ScopedLimit limit(0);
      Permute4(portable);
    }
    Permute4(path);
  }
  for (int i = 0; i < 25; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(portable.lane[i][k], path.lane[i][k]) << "lane " << i << " of " << k;
  }
}

}  // namespace
}  // namespace veltra::platform::keccak
