/*
 * Checks ML-KEM-1024 in three ways: against known answers from JSON files, by properties of
 * freshly drawn keys, and by running the low-level polynomial kernels on two code paths and
 * comparing them. The known-answer tests repeat for each feature set they are instantiated with;
 * their data goes from Load through Hex into byte vectors, through Fixed into the fixed-size views
 * the API takes, and results come back through ToBytes for comparison. The kernel tests bypass the
 * public API and send each input through OnBoth, which returns the portable result beside the one
 * from the enabled kernels.
 */
#include "platform/mlkem/mlkem1024.h"

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/cpu/cpu.h"
#include "platform/mlkem/poly.h"
#include "testing/support/cpu_paths.h"
#include "testing/support/support.h"

namespace veltra::platform::mlkem {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time, so "0d01" gives the bytes 13 and 1. An empty string gives an empty
// vector, and a lone last digit is dropped because the loop needs a full pair.
Bytes Hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The result only points into b, so b must outlive it. Passing a temporary, as in
// Fixed<32>(Hex(...)), works inside a call's argument list because the temporary lives until the
// whole expression has been evaluated.
template <size_t N>
std::span<const uint8_t, N> Fixed(const Bytes& b) {
  EXPECT_EQ(b.size(), N);
  return std::span<const uint8_t, N>(b.data(), N);
}

Bytes ToBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The parser throws on anything that is not JSON, an empty stream included, so the tests put
// REQUIRE_VECTORS before this call.
nlohmann::json Load(const std::string& name) {
  std::ifstream in(testing::VectorFile(name));
  return nlohmann::json::parse(in);
}

#define REQUIRE_VECTORS(name) VELTRA_ASSERT_VECTOR(testing::VectorFile(name))

// The known answers hold on the portable path and, where the processor has
// it, on the AVX2 path.
class MlKem1024Vectors : public testing::CpuPaths {};

// The third value sets both feature bits, so the same answers are also demanded with AVX-512
// allowed on top of AVX2.
INSTANTIATE_TEST_SUITE_P(Path, MlKem1024Vectors, ::testing::Values(0u, unsigned{cpu::kAvx2}, cpu::kAvx2 | cpu::kAvx512),
                         testing::CpuPathName);

TEST_P(MlKem1024Vectors, KeyGen) {
  REQUIRE_VECTORS("mlkem1024-keyGen.json");
  int passed = 0;
  const auto file = Load("mlkem1024-keyGen.json");
  for (const auto& group : file["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes d = Hex(t["d"]), z = Hex(t["z"]);
      auto kp = KeyGen(Fixed<32>(d), Fixed<32>(z));
      // Fatal on purpose: the lines below dereference kp, so the test has to stop here if there is
      // no key pair.
      ASSERT_TRUE(kp.has_value());
      const bool ek_ok = ToBytes(kp->ek) == Hex(t["ek"]);
      const bool dk_ok = ToBytes(kp->dk.span()) == Hex(t["dk"]);
      EXPECT_EQ(ToBytes(EncapsulationKeyOf(kp->dk.span())), ToBytes(kp->ek));
      EXPECT_TRUE(ek_ok);
      EXPECT_TRUE(dk_ok);
      passed += ek_ok && dk_ok;
    }
  }
  // The fixed count catches what the loops cannot: a file with missing groups or tests would run
  // fewer checks and otherwise still pass.
  EXPECT_EQ(passed, 25);
}

// Runs every group of an encapDecap file and returns how many cases passed.
// Each case records its own failures, so one bad case does not hide the
// count of the others.
int RunEncapDecap(const nlohmann::json& file) {
  int passed = 0;
  for (const auto& group : file["testGroups"]) {
    const std::string function = group["function"];
    const std::string format = group.value("keyFormat", "expanded");
    for (const auto& t : group["tests"]) {
      const std::string id = function + " tcId " + std::to_string(t["tcId"].get<int>());
      bool ok = true;
      // The ASSERT macros return without a value and so cannot be used in a function that returns
      // int. This lambda records the failure and clears ok instead, and execution goes on, which
      // is why each later use of a result is guarded by an if or by a short-circuiting &&.
      auto expect = [&](bool cond, const std::string& what) {
        if (!cond) {
          ok = false;
          ADD_FAILURE() << id << ": " << what;
        }
      };
      // Indexing a const json object requires the key to exist, so each case must carry both ek
      // and dk whatever its function. The other fields are read only in the branches that use
      // them.
      const Bytes ek = Hex(t["ek"]), dk = Hex(t["dk"]);
      if (function == "encapsulation") {
        auto enc = Encaps(Fixed<kEncapsulationKeySize>(ek), Fixed<32>(Hex(t["m"])));
        expect(enc.has_value(), "encaps failed");
        if (enc) {
          expect(ToBytes(enc->ciphertext) == Hex(t["c"]), "ciphertext differs");
          expect(ToBytes(enc->key.span()) == Hex(t["k"]), "shared key differs");
          // Goes beyond the recorded ciphertext and key: the ciphertext just produced must also
          // decapsulate, under the case's own dk, to the same k.
          auto key = LoadDecapsulationKey(dk);
          expect(key.has_value(), "dk refused");
          // A refused key is turned into an error result of the same type as Decaps returns, so
          // the next check fails normally and *key is never read without a value.
          auto back = key ? Decaps(*key, enc->ciphertext) : std::unexpected(key.error());
          expect(back && ToBytes(back->span()) == Hex(t["k"]), "decaps of own ciphertext differs");
        }
      } else if (function == "decapsulation") {
        auto key = LoadDecapsulationKey(dk);
        if (format == "seed") {
          const Bytes d = Hex(t["d"]), z = Hex(t["z"]);
          auto kp = KeyGen(Fixed<32>(d), Fixed<32>(z));
          expect(kp && ToBytes(kp->dk.span()) == dk, "dk expanded from the seed differs");
          // For seed cases the key made by KeyGen replaces the loaded one, so decapsulation runs
          // on a key that did not come through LoadDecapsulationKey. The assignment also gives key
          // a value if loading had refused dk.
          if (kp) key = kp->dk;
        }
        expect(key.has_value(), "dk refused");
        // Modified ciphertexts must give the implicit-rejection key, not an error.
        auto k = key ? Decaps(*key, Fixed<kCiphertextSize>(Hex(t["c"]))) : std::unexpected(key.error());
        expect(k && ToBytes(k->span()) == Hex(t["k"]), "wrong key for " + t["reason"].get<std::string>());
      } else if (function == "decapsulationKeyCheck") {
        const bool want = t["testPassed"];
        auto checked = CheckDecapsulationKey(dk);
        expect(checked.has_value() == want, "check gave the wrong verdict for " + t["reason"].get<std::string>());
        if (!want) {
          // The exact error matters: a negative case whose dk merely had the wrong length would
          // report kBadLength and fail here.
          expect(!checked && checked.error() == Error::kBadDecapsulationKey, "wrong error");
          // Loading the key for decapsulation runs the same check.
          auto loaded = LoadDecapsulationKey(dk);
          expect(!loaded && loaded.error() == Error::kBadDecapsulationKey, "the key was loaded");
        }
      } else if (function == "encapsulationKeyCheck") {
        const bool want = t["testPassed"];
        auto checked = CheckEncapsulationKey(ek);
        expect(checked.has_value() == want, "check gave the wrong verdict for " + t["reason"].get<std::string>());
        if (!want) {
          expect(!checked && checked.error() == Error::kBadEncapsulationKey, "wrong error");
          // Encaps refuses the key as well.
          std::array<uint8_t, 32> m{};
          auto enc = Encaps(Fixed<kEncapsulationKeySize>(ek), m);
          expect(!enc && enc.error() == Error::kBadEncapsulationKey, "encaps accepted the key");
        }
      } else {
        // Counts the case as failed, so a group with a function this runner does not handle cannot
        // go by unnoticed.
        expect(false, "unknown group function");
      }
      passed += ok;
    }
  }
  return passed;
}

TEST_P(MlKem1024Vectors, EncapDecap) {
  REQUIRE_VECTORS("mlkem1024-encapDecap.json");
  EXPECT_EQ(RunEncapDecap(Load("mlkem1024-encapDecap.json")), 55);
}

TEST_P(MlKem1024Vectors, EncapDecapTr1) {
  REQUIRE_VECTORS("mlkem1024-encapDecap-tr1.json");
  EXPECT_EQ(RunEncapDecap(Load("mlkem1024-encapDecap-tr1.json")), 65);
}

TEST(MlKem1024, CheckedInputsRefuseWrongLengths) {
  // One byte longer than the largest input, so that want + 1 still fits for the decapsulation key:
  // 3169 bytes.
  const Bytes long_buf(kDecapsulationKeySize + 1, 0);
  // The four functions return different types. Lambdas without captures convert to one plain
  // function pointer type, which lets a single table hold them all.
  const struct {
    const char* what;
    size_t want;
    bool (*refused)(std::span<const uint8_t>);
  } cases[] = {
      {"ek", kEncapsulationKeySize,
       [](std::span<const uint8_t> b) {
         auto r = CheckEncapsulationKey(b);
         return !r && r.error() == Error::kBadLength;
       }},
      {"dk", kDecapsulationKeySize,
       [](std::span<const uint8_t> b) {
         auto r = CheckDecapsulationKey(b);
         return !r && r.error() == Error::kBadLength;
       }},
      {"c", kCiphertextSize,
       [](std::span<const uint8_t> b) {
         auto r = CheckCiphertext(b);
         return !r && r.error() == Error::kBadLength;
       }},
      {"loaded dk", kDecapsulationKeySize,
       [](std::span<const uint8_t> b) {
         auto r = LoadDecapsulationKey(b);
         return !r && r.error() == Error::kBadLength;
       }},
  };
  for (const auto& c : cases) {
    // Tries the empty input, a single byte and both neighbours of the right size, for example 1567
    // and 1569 for the encapsulation key. Only kBadLength counts as a refusal, so an error about
    // the content would not pass.
    for (size_t size : {size_t{0}, size_t{1}, c.want - 1, c.want + 1}) {
      SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(size) + " bytes");
      EXPECT_TRUE(c.refused(std::span(long_buf).first(size)));
    }
  }
}

TEST(MlKem1024, RandomKeysRoundTripAndDiffer) {
  auto a = KeyGenRandom();
  auto b = KeyGenRandom();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(a->ek, b->ek);

  ASSERT_TRUE(CheckEncapsulationKey(a->ek).has_value());
  ASSERT_TRUE(CheckDecapsulationKey(a->dk.span()).has_value());
  auto enc = EncapsRandom(a->ek);
  ASSERT_TRUE(enc.has_value());
  auto mine = Decaps(a->dk, enc->ciphertext);
  auto other = Decaps(b->dk, enc->ciphertext);
  ASSERT_TRUE(mine.has_value());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(ToBytes(mine->span()), ToBytes(enc->key.span()));
  // The wrong key gets the implicit-rejection value, not the shared key.
  EXPECT_NE(ToBytes(other->span()), ToBytes(enc->key.span()));
}

// Flipping a bit in u, in v or in the last byte must each change the key
// (to the rejection value), and the rejection value depends on c.
TEST(MlKem1024, AlteredCiphertextIsRejectedImplicitly) {
  auto kp = KeyGenRandom();
  ASSERT_TRUE(kp.has_value());
  auto enc = EncapsRandom(kp->ek);
  ASSERT_TRUE(enc.has_value());
  std::vector<Bytes> keys;
  // The part u takes 4 * 352 = 1408 bytes and v the remaining 160. Bytes 0 and 700 therefore lie
  // in u, 1408 is the first byte of v and 1567 the last.
  for (size_t pos : {size_t{0}, size_t{700}, size_t{1408}, kCiphertextSize - 1}) {
    SCOPED_TRACE("byte " + std::to_string(pos));
    Ciphertext c = enc->ciphertext;
    c[pos] ^= 0x01;
    auto k = Decaps(kp->dk, c);
    ASSERT_TRUE(k.has_value());
    EXPECT_NE(ToBytes(k->span()), ToBytes(enc->key.span()));
    // Compares with all keys from earlier positions, so the four rejection keys must differ
    // pairwise. A rejection key that ignored the ciphertext would fail at the second position.
    for (const auto& earlier : keys) EXPECT_NE(ToBytes(k->span()), earlier);
    keys.push_back(ToBytes(k->span()));
  }
}

TEST(MlKem1024, EmptyDecapsulationKeyIsRefused) {
  const DecapsulationKey empty;
  EXPECT_TRUE(empty.empty());
  auto k = Decaps(empty, Ciphertext{});
  ASSERT_FALSE(k.has_value());
  EXPECT_EQ(k.error(), Error::kBadDecapsulationKey);
}

// The AVX2 kernels against the portable ones, value for value, on inputs
// over the whole int16_t range (both wrap alike, so they agree even where
// a result would overflow) and on the edge blocks of the sampler.
class MlKem1024Kernels : public ::testing::Test {
 protected:
  // Without AVX2 both runs of OnBoth would take the portable path and agree trivially, so the
  // tests are skipped rather than passed.
  void SetUp() override {
    if ((cpu::Available() & cpu::kAvx2) == 0) GTEST_SKIP() << "the processor lacks AVX2";
  }
  // Calls f twice, first with all features masked, then after the limit's scope has ended. f must
  // therefore start from the same input each time: it copies what a kernel changes in place and
  // draws no random numbers itself.
  template <class F>
  static auto OnBoth(F f) {
    std::pair<decltype(f()), decltype(f())> out;
    {
      cpu::ScopedLimit portable(0);
      out.first = f();
    }
    out.second = f();
    return out;
  }
  internal::Poly RandomPoly(int lo, int hi) {
    internal::Poly p;
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& c : p.c) c = static_cast<int16_t>(d(rng_));
    // Pins both ends of the range, so the extremes occur in each polynomial whatever the generator
    // yields.
    p.c[0] = static_cast<int16_t>(lo);
    p.c[255] = static_cast<int16_t>(hi);
    return p;
  }
  // The constant seed, with a new fixture object for each test, makes a failing round repeatable.
  std::mt19937 rng_{27};
};

std::vector<int16_t> Coeffs(const internal::Poly& p) { return {std::begin(p.c), std::end(p.c)}; }

TEST_F(MlKem1024Kernels, TransformsAgree) {
  for (int round = 0; round < 20; ++round) {
    const internal::Poly in = RandomPoly(-32768, 32767);
    auto ntt = OnBoth([&] {
      internal::Poly p = in;
      internal::Ntt(p);
      return Coeffs(p);
    });
    EXPECT_EQ(ntt.first, ntt.second) << "forward, round " << round;
    auto inv = OnBoth([&] {
      internal::Poly p = in;
      internal::InvNtt(p);
      return Coeffs(p);
    });
    EXPECT_EQ(inv.first, inv.second) << "inverse, round " << round;
  }
}

TEST_F(MlKem1024Kernels, BaseMultiplicationAgrees) {
  // Within |c| <= q, where the portable 32-bit sums cannot overflow.
  for (int round = 0; round < 20; ++round) {
    // With q = 3329, a sum of four terms a0 * b1 + a1 * b0 is at most 8 * q * q = 88657928, well
    // inside 32 bits. Over the full int16_t range a single such term can reach 2 * 32768 * 32768 =
    // 2^31, which no longer fits.
    internal::PolyVec a, b;
    for (auto& p : a.p) p = RandomPoly(-internal::kQ, internal::kQ);
    for (auto& p : b.p) p = RandomPoly(-internal::kQ, internal::kQ);
    auto r = OnBoth([&] {
      internal::Poly p;
      internal::BaseMulAcc(p, a, b);
      return Coeffs(p);
    });
    EXPECT_EQ(r.first, r.second) << "round " << round;
  }
}

TEST_F(MlKem1024Kernels, RejectionSamplingAgrees) {
  // A block of 168 bytes holds 112 candidates, two in every three bytes. In the third block 00 1D
  // D0 splits into 0x00 + 256 * 0xD = 3328, which is accepted, and 0x1 + 16 * 0xD0 = 3329, which
  // is not.
  std::vector<std::array<uint8_t, 168>> blocks(4);
  blocks[0].fill(0x00);  // every candidate 0: all accepted
  blocks[1].fill(0xFF);  // every candidate 4095: none accepted
  // Candidates q - 1 and q alternating: 0x0D00 and 0x0D01 in 12 bits.
  for (size_t i = 0; i < 168; i += 3) blocks[2][i] = 0x00, blocks[2][i + 1] = 0x1D, blocks[2][i + 2] = 0xD0;
  for (auto& b : blocks[3]) b = static_cast<uint8_t>(rng_());
  // Start is the number of coefficients already present. From 0 or 100 a block cannot fill the
  // polynomial, as 100 + 112 is below 256, while from 255 just one place is left.
  for (int start : {0, 100, 255}) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      auto r = OnBoth([&] {
        std::vector<int16_t> out(internal::kN + internal::kSampleSlack, -1);
        const int n = internal::RejectSample(out.data(), start, blocks[i]);
        // Keeps only the first n entries, so whatever a kernel leaves in the buffer beyond its
        // returned count is not compared. The -1 entries before start stay in and would reveal a
        // write below it.
        out.resize(static_cast<size_t>(n));
        return out;
      });
      EXPECT_EQ(r.first, r.second) << "block " << i << " from " << start;
    }
  }
}

// Every coefficient value from -q to q (and the int16_t extremes) through
// each encoder, and random and all-ones bytes through each decoder.
TEST_F(MlKem1024Kernels, PackingAgrees) {
  std::vector<internal::Poly> polys;
  for (int start = -internal::kQ; start <= internal::kQ; start += internal::kN) {
    internal::Poly p;
    // Steps of 256 from -3329 give 27 polynomials. The last starts at 3327, so std::min fills it
    // with 3329 after its first two values instead of running past q.
    for (int i = 0; i < internal::kN; ++i) p.c[i] = static_cast<int16_t>(std::min(start + i, internal::kQ));
    polys.push_back(p);
  }
  polys.push_back(RandomPoly(-32768, 32767));
  for (size_t n = 0; n < polys.size(); ++n) {
    const internal::Poly& p = polys[n];
    auto enc = OnBoth([&] {
      // The four encoders write to adjacent slices of 384, 352, 160 and 32 bytes, so one
      // comparison covers them all.
      Bytes out(internal::kPolyBytes + internal::kPolyDuBytes + internal::kPolyDvBytes + 32);
      auto s = std::span(out);
      internal::Encode12(s.first<internal::kPolyBytes>(), p);
      internal::CompressU(s.subspan<internal::kPolyBytes, internal::kPolyDuBytes>(), p);
      internal::CompressV(s.subspan<internal::kPolyBytes + internal::kPolyDuBytes, internal::kPolyDvBytes>(), p);
      internal::ToMessage(s.last<32>(), p);
      return out;
    });
    EXPECT_EQ(enc.first, enc.second) << "encoders, poly " << n;
  }

  // All ones, random, and zeros but for a lone coefficient of q: the first
  // one, or the last one (the portable decoder reads that group apart).
  std::vector<Bytes> inputs = {Bytes(internal::kPolyBytes, 0xFF), Bytes(internal::kPolyBytes),
                               Bytes(internal::kPolyBytes), Bytes(internal::kPolyBytes)};
  for (auto& b : inputs[1]) b = static_cast<uint8_t>(rng_());
  // The first coefficient is the first byte plus the low four bits of the second times 256: 0x01 +
  // 0xD00 = 3329.
  inputs[2][0] = 0x01, inputs[2][1] = 0x0D;
  // The last coefficient is the high four bits of the second-last byte plus 16 times the last: 0x1
  // + 0xD00 = 3329. The low four bits stay zero, which keeps the coefficient before it at 0.
  inputs[3][internal::kPolyBytes - 2] = 0x10, inputs[3][internal::kPolyBytes - 1] = 0xD0;
  for (size_t n = 0; n < inputs.size(); ++n) {
    const auto in = std::span<const uint8_t>(inputs[n]);
    auto dec = OnBoth([&] {
      std::vector<int16_t> out;
      internal::Poly p;
      // The verdict of Decode12 goes in first, ahead of the coefficients, because the check after
      // the comparison reads it as element 0.
      out.push_back(internal::Decode12(p, in.first<internal::kPolyBytes>()));
      out.insert(out.end(), std::begin(p.c), std::end(p.c));
      internal::DecompressU(p, in.first<internal::kPolyDuBytes>());
      out.insert(out.end(), std::begin(p.c), std::end(p.c));
      internal::DecompressV(p, in.first<internal::kPolyDvBytes>());
      out.insert(out.end(), std::begin(p.c), std::end(p.c));
      internal::FromMessage(p, in.first<32>());
      out.insert(out.end(), std::begin(p.c), std::end(p.c));
      internal::CbdEta2(p, in.first<128>());
      out.insert(out.end(), std::begin(p.c), std::end(p.c));
      return out;
    });
    EXPECT_EQ(dec.first, dec.second) << "decoders, input " << n;
    // Agreement alone would also hold if both decoders wrongly accepted q, so the two inputs built
    // around it need an absolute check. Looking at the portable verdict is enough, since the
    // comparison above ties the other one to it.
    if (n >= 2) {
      EXPECT_EQ(dec.first[0], 0) << "a coefficient of q was accepted, input " << n;
    }
  }
}

}  // namespace
}  // namespace veltra::platform::mlkem
