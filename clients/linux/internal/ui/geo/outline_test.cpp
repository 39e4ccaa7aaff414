#include <algorithm>

#include <gtest/gtest.h>

#include "ui/geo/atlas.h"
#include "ui/geo/geo.h"
#include "ui/geo/icons.h"

namespace veltra::geo {
namespace {

using Lines = std::vector<std::string>;

// The code points of a line, each required to be a Braille cell
// (U+2800..U+28FF is E2 A0 80 .. E2 A3 BF); -1 when one is not.
int BrailleCells(std::string_view line) {
  if (line.size() % 3) return -1;
  for (size_t i = 0; i < line.size(); i += 3) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(line[i + k]); };
    if (b(0) != 0xE2 || b(1) < 0xA0 || b(1) > 0xA3) return -1;
  }
  return static_cast<int>(line.size() / 3);
}

TEST(OutlineTest, DrawsAnyCaseAtTheAskedSizeCappedAt400) {
  const Lines de = Outline("DE", 30, 12);
  ASSERT_EQ(de.size(), 12u);
  for (const auto& l : de) EXPECT_EQ(BrailleCells(l), 30);
  EXPECT_EQ(Outline("de", 30, 12), de);
  EXPECT_NE(de, Outline("FR", 30, 12));

  const Lines big = Outline("ru", 1000, 1000);
  ASSERT_EQ(big.size(), 400u);
  EXPECT_EQ(BrailleCells(big[0]), 400);
  EXPECT_EQ(Outline("RU", 400, 400), big);
  EXPECT_EQ(Outline("RU", 401, 3).size(), 3u);
}

TEST(OutlineTest, NothingWithoutASizeOrAShape) {
  for (const auto& [code, cols, rows] : std::vector<std::tuple<const char*, int, int>>{
           {"DE", 0, 5}, {"DE", 5, 0}, {"DE", -3, 5}, {"CYN", 6, 3}, {"ZZ", 6, 3}, {"", 6, 3}}) {
    EXPECT_TRUE(Outline(code, cols, rows).empty()) << code << " " << cols << "x" << rows;
  }
}

TEST(OutlineTest, NamesAndIcons) {
  EXPECT_EQ(Name("gb"), "United Kingdom");
  EXPECT_EQ(Name("CYN"), "N. Cyprus");
  EXPECT_EQ(Name("ax"), "Åland");
  EXPECT_EQ(Name("zz"), "ZZ");
  EXPECT_EQ(Name("abc"), "ABC");

  EXPECT_EQ(ASCIIIcon("de"), (Lines{"+----+", "| DE |", "+----+"}));
  EXPECT_EQ(ASCIIIcon("cyn"), (Lines{"+----+", "| -- |", "+----+"}));
  EXPECT_EQ(ASCIIIcon(""), (Lines{"+----+", "| -- |", "+----+"}));
  EXPECT_EQ(Icon("zz"), (Lines{"+----+", "| ZZ |", "+----+"}));

  // The three areas without an outline still have icons of their own.
  for (const char* code : {"kas", "SOL", "cyn", "de"}) {
    const Lines icon = Icon(code);
    ASSERT_EQ(icon.size(), 3u) << code;
    for (const auto& l : icon) EXPECT_EQ(BrailleCells(l), 6) << code;
    EXPECT_NE(icon[1], "⠀⠀⠀⠀⠀⠀") << code;
  }
}

// The compiled-in data as the tool that generates it promises: every
// outline keyed and named as in the icon table, within the format's
// limits, and each icon the outline drawn at 6 by 3 (the tool draws the
// icons with a copy of the renderer, which this keeps honest).
TEST(OutlineTest, CompiledInDataAgreesWithItself) {
  ASSERT_EQ(kIcons.size(), 235u);
  EXPECT_TRUE(std::is_sorted(kIcons.begin(), kIcons.end(),
                             [](const IconEntry& a, const IconEntry& b) { return a.code < b.code; }));
  const Atlas& atlas = Shapes();
  EXPECT_EQ(atlas.size(), 232u);
  for (const IconEntry& e : kIcons) {
    for (const auto& row : e.rows) EXPECT_EQ(BrailleCells(row), 6) << e.code;
    const auto it = atlas.find(std::string(e.code));
    if (e.code == "CYN" || e.code == "KAS" || e.code == "SOL") {
      EXPECT_EQ(it, atlas.end()) << e.code;
      continue;
    }
    ASSERT_NE(it, atlas.end()) << e.code;
    const Shape& s = it->second;
    EXPECT_EQ(s.name, e.name);
    EXPECT_GE(s.rings.size(), 1u) << e.code;
    EXPECT_LE(s.rings.size(), 24u) << e.code;
    for (const auto& ring : s.rings) EXPECT_LE(ring.size(), 2u * 504) << e.code;
    EXPECT_EQ(Icon(e.code), Outline(e.code, 6, 3)) << e.code;
  }
}

}  // namespace
}  // namespace veltra::geo
