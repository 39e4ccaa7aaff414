#include "platform/mlkem/mlkem1024.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/support/support.h"

namespace veltra::platform::mlkem {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

template <size_t N>
std::span<const uint8_t, N> Fixed(const Bytes& b) {
  EXPECT_EQ(b.size(), N);
  return std::span<const uint8_t, N>(b.data(), N);
}

Bytes ToBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

nlohmann::json Load(const std::string& name) {
  std::ifstream in(testing::SharedFile("vectors/" + name));
  return nlohmann::json::parse(in);
}

#define REQUIRE_VECTORS(name) VELTRA_REQUIRE_SHARED(testing::SharedFile("vectors/" name))

TEST(MlKem1024Vectors, KeyGen) {
  REQUIRE_VECTORS("mlkem1024-keyGen.json");
  int passed = 0;
  const auto file = Load("mlkem1024-keyGen.json");
  for (const auto& group : file["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes d = Hex(t["d"]), z = Hex(t["z"]);
      auto kp = KeyGen(Fixed<32>(d), Fixed<32>(z));
      ASSERT_TRUE(kp.has_value());
      const bool ek_ok = ToBytes(kp->ek) == Hex(t["ek"]);
      const bool dk_ok = ToBytes(kp->dk.span()) == Hex(t["dk"]);
      EXPECT_EQ(ToBytes(EncapsulationKeyOf(kp->dk.span())), ToBytes(kp->ek));
      EXPECT_TRUE(ek_ok);
      EXPECT_TRUE(dk_ok);
      passed += ek_ok && dk_ok;
    }
  }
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
      auto expect = [&](bool cond, const std::string& what) {
        if (!cond) {
          ok = false;
          ADD_FAILURE() << id << ": " << what;
        }
      };
      const Bytes ek = Hex(t["ek"]), dk = Hex(t["dk"]);
      if (function == "encapsulation") {
        auto enc = Encaps(Fixed<kEncapsulationKeySize>(ek), Fixed<32>(Hex(t["m"])));
        expect(enc.has_value(), "encaps failed");
        if (enc) {
          expect(ToBytes(enc->ciphertext) == Hex(t["c"]), "ciphertext differs");
          expect(ToBytes(enc->key.span()) == Hex(t["k"]), "shared key differs");
          auto back = Decaps(Fixed<kDecapsulationKeySize>(dk), enc->ciphertext);
          expect(back && ToBytes(back->span()) == Hex(t["k"]), "decaps of own ciphertext differs");
        }
      } else if (function == "decapsulation") {
        Bytes key = dk;
        if (format == "seed") {
          const Bytes d = Hex(t["d"]), z = Hex(t["z"]);
          auto kp = KeyGen(Fixed<32>(d), Fixed<32>(z));
          expect(kp && ToBytes(kp->dk.span()) == dk, "dk expanded from the seed differs");
          if (kp) key = ToBytes(kp->dk.span());
        }
        // Modified ciphertexts must give the implicit-rejection key, not an error.
        auto k = Decaps(Fixed<kDecapsulationKeySize>(key), Fixed<kCiphertextSize>(Hex(t["c"])));
        expect(k && ToBytes(k->span()) == Hex(t["k"]), "wrong key for " + t["reason"].get<std::string>());
      } else if (function == "decapsulationKeyCheck") {
        const bool want = t["testPassed"];
        auto checked = CheckDecapsulationKey(dk);
        expect(checked.has_value() == want, "check gave the wrong verdict for " + t["reason"].get<std::string>());
        if (!want) {
          expect(!checked && checked.error() == Error::kBadDecapsulationKey, "wrong error");
          // Decaps runs the same check itself.
          Ciphertext c{};
          auto k = Decaps(Fixed<kDecapsulationKeySize>(dk), c);
          expect(!k && k.error() == Error::kBadDecapsulationKey, "decaps accepted the key");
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
        expect(false, "unknown group function");
      }
      passed += ok;
    }
  }
  return passed;
}

TEST(MlKem1024Vectors, EncapDecap) {
  REQUIRE_VECTORS("mlkem1024-encapDecap.json");
  EXPECT_EQ(RunEncapDecap(Load("mlkem1024-encapDecap.json")), 55);
}

TEST(MlKem1024Vectors, EncapDecapTr1) {
  REQUIRE_VECTORS("mlkem1024-encapDecap-tr1.json");
  EXPECT_EQ(RunEncapDecap(Load("mlkem1024-encapDecap-tr1.json")), 65);
}

TEST(MlKem1024, CheckedInputsRefuseWrongLengths) {
  const Bytes long_buf(kDecapsulationKeySize + 1, 0);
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
  };
  for (const auto& c : cases) {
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
  auto mine = Decaps(a->dk.span(), enc->ciphertext);
  auto other = Decaps(b->dk.span(), enc->ciphertext);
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
  for (size_t pos : {size_t{0}, size_t{700}, size_t{1408}, kCiphertextSize - 1}) {
    SCOPED_TRACE("byte " + std::to_string(pos));
    Ciphertext c = enc->ciphertext;
    c[pos] ^= 0x01;
    auto k = Decaps(kp->dk.span(), c);
    ASSERT_TRUE(k.has_value());
    EXPECT_NE(ToBytes(k->span()), ToBytes(enc->key.span()));
    for (const auto& earlier : keys) EXPECT_NE(ToBytes(k->span()), earlier);
    keys.push_back(ToBytes(k->span()));
  }
}

}  // namespace
}  // namespace veltra::platform::mlkem
