/*
 * Tests the atlas reader on small atlases built in memory. AtlasWriter lays out the header and
 * records byte by byte, and the tests then read the bytes whole, cut short, patched or as base64
 * text. The damage cases depend on exact byte offsets, so a change to the names or rings of their
 * records means working those offsets out again.
 */
#include "ui/geo/atlas.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/encoding.h"

namespace veltra::geo {
namespace {

// Writes atlas bytes record by record.
class AtlasWriter {
 public:
  // The count is written as given and not compared with the Record calls, so the caller keeps the
  // two equal.
  AtlasWriter(uint16_t count, int32_t scale) {
    Raw("ATL1");
    U16(count);
    I32(scale);
  }
  AtlasWriter& Record(std::string_view code, std::string_view name, std::array<int32_t, 4> box,
                      const std::vector<std::vector<uint16_t>>& rings) {
    Raw(code);
    // The length is in bytes, not characters: "Côte d'Ivoire" has 13 characters but takes 14 bytes
    // in UTF-8.
    bytes_.push_back(static_cast<uint8_t>(name.size()));
    Raw(name);
    for (int32_t v : box) I32(v);
    bytes_.push_back(static_cast<uint8_t>(rings.size()));
    for (const auto& ring : rings) {
      U16(static_cast<uint16_t>(ring.size() / 2));
      for (uint16_t v : ring) U16(v);
    }
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  void Raw(std::string_view s) {
    for (char c : s) bytes_.push_back(static_cast<uint8_t>(c));
  }
  void U16(uint16_t v) {
    bytes_.push_back(v & 0xFF);
    bytes_.push_back(v >> 8);
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Low byte first, on the unsigned form so that negative values keep their two's complement
    // bits: -1000 becomes 18 FC FF FF.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

const std::vector<uint16_t> kTriangle = {0, 0, 65535, 0, 0, 65535};

TEST(AtlasTest, ReadsRecordsWithTheirBoxesInDegrees) {
  const auto bytes = AtlasWriter(4, 1000)
                         .Record("DE", "Germany", {5866, 47270, 15017, 55058}, {kTriangle, {1, 2, 3, 4}})
                         .Record("NZ", "Nowhere", {-1000, -2000, 3500, 0}, {})  // no rings: not stored
                         .Record("CI", "Côte d'Ivoire", {0, 0, 1, 1}, {kTriangle})
                         .Record("DE", "Germany again", {0, 0, 2, 2}, {kTriangle})
                         .Bytes();
  const Atlas atlas = ReadAtlas(bytes);
  ASSERT_EQ(atlas.size(), 2u);
  EXPECT_FALSE(atlas.contains("NZ"));
  EXPECT_EQ(atlas.at("CI").name, "Côte d'Ivoire");
  // A later record with the same code replaces the earlier one.
  const Shape& de = atlas.at("DE");
  EXPECT_EQ(de.name, "Germany again");
  EXPECT_DOUBLE_EQ(de.max_x, 0.002);

  // The first DE record was replaced above, so it is read again on its own, now with a negative
  // minY to check the sign.
  const Atlas first = ReadAtlas(
      AtlasWriter(1, 1000).Record("DE", "Germany", {5866, -47270, 15017, 55058}, {kTriangle, {1, 2, 3, 4}}).Bytes());
  const Shape& s = first.at("DE");
  EXPECT_DOUBLE_EQ(s.min_x, 5.866);
  EXPECT_DOUBLE_EQ(s.min_y, -47.27);
  EXPECT_DOUBLE_EQ(s.max_y, 55.058);
  EXPECT_EQ(s.rings, (std::vector<std::vector<uint16_t>>{kTriangle, {1, 2, 3, 4}}));
}

TEST(AtlasTest, DamagedDataKeepsWhatWasReadBeforeTheDamage) {
  const auto good = AtlasWriter(3, 1000)
                        .Record("AA", "First", {0, 0, 1000, 1000}, {kTriangle})
                        .Record("BB", "Second", {0, 0, 1000, 1000}, {kTriangle, kTriangle})
                        .Record("CC", "Third", {0, 0, 1000, 1000}, {kTriangle})
                        .Bytes();
  // The header's 10 bytes plus 39 for AA's record put BB at 49; its rings start 26 bytes later, at
  // 75, each taking 2 + 12 bytes.
  const size_t second = 10 + (2 + 1 + 5 + 16 + 1 + 2 + 12);  // where BB's record starts
  const size_t second_rings = second + 2 + 1 + 6 + 16 + 1;
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto patched = [&](size_t at, std::string_view bytes) {
    auto b = good;
    // Overwrites bytes in place without growing the copy. Offset 0 is the magic, 4 the record
    // count and 6 the scale; patches holding zero bytes need an explicit length, as a plain
    // literal would end at the first zero.
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> codes;
  } cases[] = {
      {"whole", good, {"AA", "BB", "CC"}},
      {"wrong magic", patched(0, "ATL2"), {}},
      {"scale zero", patched(6, std::string_view("\0\0\0\0", 4)), {}},
      {"shorter than the header", cut(9), {}},
      {"header only", cut(10), {}},
      {"cut in a code", cut(second + 2), {"AA"}},
      {"cut in the box", cut(second + 20), {"AA"}},
      {"cut before a point count", cut(second_rings + 14), {"AA"}},
      {"cut in a ring's points", cut(second_rings + 2 + 12 + 2 + 5), {"AA"}},
      {"more records announced than present", patched(4, std::string_view("\x09\0", 2)), {"AA", "BB", "CC"}},
      {"fewer records announced", patched(4, std::string_view("\x01\0", 2)), {"AA"}},
  };
  for (const auto& c : cases) {
    const Atlas atlas = ReadAtlas(c.bytes);
    std::vector<std::string> codes;
    for (const auto& [code, _] : atlas) codes.push_back(code);
    // An unordered_map has no fixed iteration order, so the codes are sorted before comparing.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, c.codes) << c.what;
  }
}

TEST(AtlasTest, TextThatIsNotBase64GivesAnEmptyAtlas) {
  const auto bytes = AtlasWriter(1, 1000).Record("AA", "First", {0, 0, 1, 1}, {kTriangle}).Bytes();
  const std::string text = core::Base64Encode(bytes);
  EXPECT_EQ(DecodeAtlas(text).size(), 1u);
  // "!" is outside the base64 alphabet, so this spoils the text without changing its length; the
  // next check shortens it by one character instead.
  EXPECT_TRUE(DecodeAtlas("!" + text.substr(1)).empty());
  EXPECT_TRUE(DecodeAtlas(text.substr(0, text.size() - 1)).empty());
  EXPECT_TRUE(DecodeAtlas("").empty());
}

}  // namespace
}  // namespace veltra::geo
