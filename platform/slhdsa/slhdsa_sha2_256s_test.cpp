/*
 * Checks the signature code against stored known answers and against itself. The vector tests
 * decode JSON cases and compare key generation, one-shot verification and streamed verification
 * with the stored results; the one-shot checks run under four sets of processor features. The
 * signing tests reproduce one stored signature and take a fresh key through signing and verifying.
 * The last tests probe length limits and compare batched hash calls with portable single ones.
 */
#include "platform/slhdsa/slhdsa_sha2_256s.h"

#include <random>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/slhdsa/internal.h"
#include "platform/slhdsa/vectors_testing.h"
#include "testing/support/cpu_paths.h"
#include "testing/support/support.h"

namespace veltra::platform::slhdsa {
namespace {

using testdata::Hex;
using testdata::LoadJson;
using veltra::testing::VectorFile;

// The span has a fixed extent of 64 bytes whatever the vector holds, so v must be at least that
// long and must outlive the result.
std::span<const uint8_t, kPublicKeySize> Pk(const std::vector<uint8_t>& v) {
  return std::span<const uint8_t, kPublicKeySize>(v.data(), kPublicKeySize);
}

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(SlhDsaVectors, KeyGenMatchesEveryCase) {
  const auto path = VectorFile("slhdsa-sha2-256s-keyGen.json");
  VELTRA_ASSERT_VECTOR(path);
  int cases = 0;
  const auto doc = LoadJson(path);
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const auto sk_seed = Hex(t["skSeed"]), sk_prf = Hex(t["skPrf"]), pk_seed = Hex(t["pkSeed"]);
      // Seed spans have a fixed length of 32, so each decoded field must hold that many bytes. All
      // three arguments have the same type, so a swapped pair would still compile.
      const KeyPair kp = KeyGen(Seed(sk_seed.data(), kN), Seed(sk_prf.data(), kN), Seed(pk_seed.data(), kN));
      const auto want_pk = Hex(t["pk"]), want_sk = Hex(t["sk"]);
      EXPECT_EQ(std::vector<uint8_t>(kp.public_key.begin(), kp.public_key.end()), want_pk);
      const auto& sk = kp.secret_key.bytes();
      EXPECT_EQ(std::vector<uint8_t>(sk.begin(), sk.end()), want_sk);
      ++cases;
    }
  }
  // Without the count, a file with missing cases would pass, since the loops check nothing for
  // what is not there.
  EXPECT_EQ(cases, 10);
}

// Verification on each combination of the batch kernels: the portable
// hashes, the SHA instructions for F, AVX2 for H, and both.
class SlhDsaVerifyPaths : public veltra::testing::CpuPaths {};

INSTANTIATE_TEST_SUITE_P(Path, SlhDsaVerifyPaths,
                         ::testing::Values(0u, unsigned{cpu::kSha}, unsigned{cpu::kAvx2}, cpu::kSha | cpu::kAvx2),
                         veltra::testing::CpuPathName);

// The internal interface: the message goes to the core verifier as it is.
// Includes signatures one byte too long and one byte too short.
TEST_P(SlhDsaVerifyPaths, InternalVerifyMatchesEveryCase) {
  const auto path = VectorFile("slhdsa-sha2-256s-sigVer-internal.json");
  VELTRA_ASSERT_VECTOR(path);
  int cases = 0;
  const auto doc = LoadJson(path);
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const auto pk = Hex(t["pk"]), msg = Hex(t["message"]), sig = Hex(t["signature"]);
      // Pk takes 64 bytes without looking at the size, so a short key has to stop the test here.
      ASSERT_EQ(pk.size(), kPublicKeySize);
      EXPECT_EQ(VerifyInternal(Pk(pk), msg, sig), t["testPassed"].get<bool>());
      ++cases;
    }
  }
  EXPECT_EQ(cases, 9);
}

TEST_P(SlhDsaVerifyPaths, PureVerifyMatchesEveryCase) {
  const auto path = VectorFile("slhdsa-sha2-256s-sigVer-pure-derived.json");
  VELTRA_ASSERT_VECTOR(path);
  int cases = 0;
  const auto doc = LoadJson(path);
  for (const auto& group : doc["testGroups"]) {
    const auto pk = Hex(group["pk"]);
    ASSERT_EQ(pk.size(), kPublicKeySize);
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()) + ": " + t["comment"].get<std::string>());
      const auto msg = Hex(t["message"]), ctx = Hex(t["context"]), sig = Hex(t["signature"]);
      EXPECT_EQ(Verify(Pk(pk), msg, sig, ctx), t["testPassed"].get<bool>());
      ++cases;
    }
  }
  EXPECT_EQ(cases, 8);
}

// The published cases again, each message fed in pieces of several sizes:
// the same verdict as the one-shot check.
TEST(SlhDsaVectors, StreamedVerifyMatchesEveryCase) {
  const auto path = VectorFile("slhdsa-sha2-256s-sigVer-pure-derived.json");
  VELTRA_ASSERT_VECTOR(path);
  const auto doc = LoadJson(path);
  for (const auto& group : doc["testGroups"]) {
    const auto pk = Hex(group["pk"]);
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const auto msg = Hex(t["message"]), ctx = Hex(t["context"]), sig = Hex(t["signature"]);
      // The last size exceeds the message, which then arrives in one Update; with 7, a 10-byte
      // message arrives as 7 and 3 bytes. An empty message never enters the inner loop, so Finish
      // runs with no Update before it.
      for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, msg.size() + 1}) {
        StreamVerifier v(Pk(pk), sig, ctx);
        for (size_t at = 0; at < msg.size(); at += piece) {
          v.Update(std::span(msg).subspan(at, std::min(piece, msg.size() - at)));
        }
        EXPECT_EQ(v.Finish(), t["testPassed"].get<bool>()) << piece;
        EXPECT_FALSE(v.Finish()) << "one verdict per message";
      }
    }
  }
  // Wrong sizes never verify, as for the one-shot check.
  const std::vector<uint8_t> key(kPublicKeySize), short_sig(kSignatureSize - 1), sig(kSignatureSize),
      ctx(kMaxContextSize + 1);
  // The constructor returns no error, so a bad length shows up as a false verdict from Finish. The
  // sizes are one byte below the signature length and one byte above the context limit.
  EXPECT_FALSE(StreamVerifier(Pk(key), short_sig).Finish());
  EXPECT_FALSE(StreamVerifier(Pk(key), sig, ctx).Finish());
}

// Our deterministic signer must reproduce the published deterministic
// signature bit for bit: this checks every layer of signing, not just that
// it agrees with our own verifier.
TEST(SlhDsaSign, DeterministicSignatureMatchesPublishedOne) {
  const auto keys = VectorFile("slhdsa-sha2-256s-keyGen.json");
  const auto sigs = VectorFile("slhdsa-sha2-256s-sigVer-pure-derived.json");
  VELTRA_ASSERT_VECTOR(keys);
  VELTRA_ASSERT_VECTOR(sigs);
  const auto key_doc = LoadJson(keys);
  const auto sig_doc = LoadJson(sigs);
  const int key_tc = sig_doc["keySource"]["tcId"];
  std::vector<uint8_t> sk_bytes;
  // The signature file names the key case it was made with, and the key itself comes from the
  // other file. If no case matches, sk_bytes stays empty and the assertion on the parsed key
  // fails.
  for (const auto& t : key_doc["testGroups"][0]["tests"]) {
    if (t["tcId"] == key_tc) sk_bytes = Hex(t["sk"]);
  }
  auto sk = ParseSecretKey(sk_bytes);
  ASSERT_TRUE(sk.has_value());
  const auto& t = sig_doc["testGroups"][0]["tests"][0];
  // Only a signature made without fresh randomness can be reproduced, so the first case must be of
  // that kind.
  ASSERT_TRUE(t["comment"].get<std::string>().starts_with("valid: deterministic"));
  auto sig = SignDeterministic(*sk, Hex(t["message"]), Hex(t["context"]));
  ASSERT_TRUE(sig.has_value()) << sig.error().message;
  EXPECT_EQ(*sig, Hex(t["signature"]));
}

TEST(SlhDsaSign, HedgedRoundTrip) {
  auto kp = GenerateKey();
  ASSERT_TRUE(kp.has_value());
  const std::string_view msg = "As of this date we have received no secret orders.";
  const std::string_view ctx = "canary";
  auto sig = Sign(kp->secret_key, Bytes(msg), Bytes(ctx));
  ASSERT_TRUE(sig.has_value()) << sig.error().message;
  ASSERT_EQ(sig->size(), kSignatureSize);
  EXPECT_TRUE(Verify(kp->public_key, Bytes(msg), *sig, Bytes(ctx)));
  EXPECT_FALSE(Verify(kp->public_key, Bytes(msg), *sig)) << "context must be bound";
  EXPECT_FALSE(Verify(kp->public_key, Bytes("As of this date we have received no secret orders!"), *sig, Bytes(ctx)));
  // What was signed is 0x00, 0x06, the six bytes of the context and then the message; the internal
  // verifier is given the message alone.
  EXPECT_FALSE(VerifyInternal(kp->public_key, Bytes(msg), *sig)) << "pure prefix must be bound";
  auto again = Sign(kp->secret_key, Bytes(msg), Bytes(ctx));
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *sig) << "hedged signatures must differ";
}

TEST(SlhDsaParse, KeyAndContextLimits) {
  const std::vector<uint8_t> short_key(kPublicKeySize - 1), long_key(kPublicKeySize + 1), good_key(kPublicKeySize);
  EXPECT_EQ(ParsePublicKey(short_key).error().code, Errc::kBadPublicKeyLength);
  EXPECT_EQ(ParsePublicKey(long_key).error().code, Errc::kBadPublicKeyLength);
  EXPECT_TRUE(ParsePublicKey(good_key).has_value());
  EXPECT_EQ(ParseSecretKey(good_key).error().code, Errc::kBadSecretKeyLength);

  // A context of 256 bytes is one more than the single length byte in the signed string can
  // express.
  const std::vector<uint8_t> sig(kSignatureSize), ctx(kMaxContextSize + 1);
  EXPECT_FALSE(Verify(Pk(good_key), {}, sig, ctx));
  const std::array<uint8_t, kSecretKeySize> raw{};
  EXPECT_EQ(SignDeterministic(SecretKey(raw), {}, ctx).error().code, Errc::kContextTooLong);
}

// The batches against one call at a time, for every batch size up to two
// full groups and a remainder, with outputs written over their inputs.
TEST(SlhDsaHashBatches, MatchSingleCalls) {
  if (cpu::Available() != cpu::kAllFeatures) GTEST_SKIP() << "the processor lacks AVX2 or the SHA instructions";
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(205);
  // Each of up to nine jobs owns 96 bytes: the first 32 are input and output of F, the next 32 the
  // left input and output of H, the last 32 its right input.
  std::vector<uint8_t> seed(kN), data(9 * 3 * kN);
  for (auto& b : seed) b = static_cast<uint8_t>(rng());
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const detail::Hasher hs(seed.data());
  for (size_t n = 1; n <= 9; ++n) {
    SCOPED_TRACE(std::to_string(n) + " jobs");
    std::vector<uint8_t> batch = data, single = data;
    std::vector<detail::FJob> fs(n);
    std::vector<detail::HJob> hs_jobs(n);
    for (size_t i = 0; i < n; ++i) {
      detail::Address a;
      a.SetLayer(static_cast<uint32_t>(i));
      // Layer, tree and chain differ from job to job, so a batch that mixes up its addresses gives
      // different hashes.
      a.SetTree(0x0102030405060708ull * (i + 1));
      a.SetChain(static_cast<uint32_t>(i * 3));
      fs[i] = {a, batch.data() + 3 * kN * i, batch.data() + 3 * kN * i};
      hs_jobs[i] = {a, batch.data() + 3 * kN * i + kN, batch.data() + 3 * kN * i + 2 * kN,
                    batch.data() + 3 * kN * i + kN};
    }
    hs.F(fs);
    hs.H(hs_jobs);
    {
      // The limit belongs to this block, so the next batch size runs with the processor's features
      // again.
      cpu::ScopedLimit portable(0);
      for (size_t i = 0; i < n; ++i) {
        uint8_t* at = single.data() + 3 * kN * i;
        hs.F(fs[i].adrs, at, at);
        hs.H(hs_jobs[i].adrs, at + kN, at + 2 * kN, at + kN);
      }
    }
    // The whole buffers are compared, so a batch that writes into the blocks after its n jobs
    // fails too.
    EXPECT_EQ(batch, single);
  }
}

}  // namespace
}  // namespace veltra::platform::slhdsa
