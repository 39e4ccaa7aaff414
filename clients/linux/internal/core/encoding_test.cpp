#include "core/encoding.h"

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Base64, RoundTripsEveryTailLength) {
  struct Case {
    std::string plain, std, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.std);
    EXPECT_EQ(Base64URLEncode(std::span(reinterpret_cast<const uint8_t*>(c.plain.data()), c.plain.size())), c.url);
    auto d = Base64Decode(c.std);
    ASSERT_TRUE(d) << c.std << ": " << d.error().Message();
    EXPECT_EQ(Str(*d), c.plain);
    auto u = Base64URLDecode(c.url);
    ASSERT_TRUE(u) << c.url << ": " << u.error().Message();
    EXPECT_EQ(Str(*u), c.plain);
  }
}

TEST(Base64, RejectsMalformedInputAtTheOffendingByte) {
  struct Case {
    std::string text;
    bool url;
    size_t offset;
  };
  const Case cases[] = {
      {"Zm9v!A==", false, 4},    // bad character
      {"Zm9v\nYg==", false, 4},  // line breaks are not skipped
      {" Zm9v", false, 0},       // nor blanks
      {"Zg=", false, 3},         // padding cut short
      {"Zg", false, 0},          // padding missing
      {"Z===", false, 1},        // padding too early
      {"Zm9=v", false, 4},       // data after the padding
      {"Zh==", false, 2},        // non-zero trailing bits
      {"Zm9=", false, 3},        // non-zero trailing bits (two bytes)
      {"Zm8", false, 0},         // padded form needs the '='
      {"Zg==", true, 2},         // the URL form has no padding
      {"Zm9v+A", true, 4},       // standard symbol in the URL form
      {"Zh", true, 0},           // non-zero trailing bits
      {"Z", true, 0},            // a lone symbol is never whole
  };
  for (const auto& c : cases) {
    auto r = c.url ? Base64URLDecode(c.text) : Base64Decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), "illegal base64 data at input byte " + std::to_string(c.offset)) << c.text;
  }
}

TEST(Hex, DecodesBothCasesAndRejectsOddOrBadInput) {
  auto ok = HexDecode("00fFa0");
  ASSERT_TRUE(ok);
  EXPECT_EQ(HexEncode(*ok), "00ffa0");
  struct Case {
    std::string text, error;
  };
  const Case bad[] = {
      {"abc", "encoding/hex: odd length hex string"},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"00z", "encoding/hex: invalid byte: U+007A 'z'"},
  };
  for (const auto& c : bad) {
    auto r = HexDecode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST(Wipe, ZeroesContainers) {
  std::string secret = "hunter2";
  Wipe(secret);
  EXPECT_EQ(secret, std::string(7, '\0'));
}

}  // namespace
}  // namespace veltra::core
