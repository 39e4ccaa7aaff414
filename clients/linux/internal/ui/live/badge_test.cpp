/*
 * Checks the pictures, the dot packing, the badge layout and the glyph sets with their spinner
 * against results worked out by hand. Tests that need colour switch it on for the whole process
 * and must switch it off before they end, since the other expectations are plain strings.
 */
#include "ui/live/badge.h"

#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/live/glyphs.h"
#include "ui/live/recorder_testing.h"

namespace veltra::live {
namespace {

// Code points of a line, each required to be a Braille cell.
size_t BrailleCells(const std::string& line) {
  size_t n = 0;
  // Steps by three bytes, the length of a Braille character in UTF-8. Any mismatch returns 0,
  // which can equal neither expected count.
  for (size_t i = 0; i < line.size(); i += 3, ++n) {
    if (line.size() - i < 3) return 0;
    // Plain char may be signed, and 0xE2 would then compare as a negative number.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(line[i + k]); };
    // U+2800..U+28FF is E2 A0 80 .. E2 A3 BF.
    if (b(0) != 0xE2 || b(1) < 0xA0 || b(1) > 0xA3) return 0;
  }
  return n;
}

TEST(ArtTest, PicturesHaveTheirShape) {
  ASSERT_EQ(LargeArt().size(), 7u);
  for (const auto& l : LargeArt()) EXPECT_EQ(BrailleCells(l), 14u) << l;
  ASSERT_EQ(SmallArt().size(), 5u);
  for (const auto& l : SmallArt()) EXPECT_EQ(BrailleCells(l), 10u) << l;
  // A picture whose dots were all lost would still pass the cell counts above; this line holds
  // part of the outline, so it cannot be blank.
  EXPECT_NE(LargeArt()[1], "\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800\u2800");
}

TEST(ArtTest, EncodesTheDotBits) {
  // Left column from the top: 0x01 0x02 0x04 0x40; right: 0x08 0x10 0x20 0x80.
  const std::string_view dots[] = {"#..#", ".#..", "..#.", "##.#"};
  // First cell: 0x01 + 0x10 + 0x40 + 0x80 = 0xD1. Second: 0x08 + 0x04 + 0x80 = 0x8C.
  EXPECT_EQ(EncodeBraille(dots), (std::vector<std::string>{"\u28D1\u288C"}));
  const std::string_view blank[] = {"..", "..", "..", ".."};
  EXPECT_EQ(EncodeBraille(blank), (std::vector<std::string>{"\u2800"}));
}

TEST(ArtTest, OnlyOnAUnicodeTerminal) {
  ui::SetColorEnabled(true);
  EXPECT_TRUE(ArtFor(SmallArt(), testing::Terminal(80, 24, false)).empty());
  EXPECT_TRUE(ArtFor(SmallArt(), ui::Caps{.interactive = false, .unicode = true}).empty());
  const auto art = ArtFor(SmallArt(), testing::Terminal(80, 24, true));
  ASSERT_EQ(art.size(), 5u);
  EXPECT_EQ(art[0], ui::Colored(ui::Brand, SmallArt()[0]));
  ui::SetColorEnabled(false);
}

TEST(BadgeTest, SideBySide) {
  const std::vector<std::string> art5 = {"AAAA", "BB", "CCCC", "DDDD", "EEEE"};
  const std::vector<std::string> two = {"Veltra VPN", "tagline"};
  // The art is 4 columns wide, so text starts after 2 + 4 + 3 = 9 columns, on rows 1 and 2 of
  // 0..4.
  EXPECT_EQ(Badge(art5, two),
            (std::vector<std::string>{"  AAAA", "  BB     Veltra VPN", "  CCCC   tagline", "  DDDD", "  EEEE"}));
  const std::vector<std::string> art2 = {"AA", "BB"};
  const std::vector<std::string> five = {"1", "2", "3", "4", "5"};
  // With more text than art, the art stays at the top and later rows get 2 + 2 + 3 = 7 spaces.
  EXPECT_EQ(Badge(art2, five), (std::vector<std::string>{"  AA   1", "  BB   2", "       3", "       4", "       5"}));
  EXPECT_EQ(Badge({}, two), (std::vector<std::string>{"  Veltra VPN", "  tagline"}));
  // The art column is measured without colour sequences.
  ui::SetColorEnabled(true);
  const std::vector<std::string> colored = {ui::Colored(ui::Brand, "XY"), ui::Colored(ui::Brand, "Z")};
  // "XY" is the widest line, so no padding comes between it and the three-column gap.
  EXPECT_EQ(Badge(colored, {"t"})[0], "  " + colored[0] + "   t");
  ui::SetColorEnabled(false);
}

TEST(GlyphsTest, SetsAndSpinner) {
  const Glyphs u = GlyphsFor(true);
  const Glyphs a = GlyphsFor(false);
  ASSERT_EQ(u.spinner.size(), 10u);
  ASSERT_EQ(a.spinner.size(), 4u);
  EXPECT_EQ(u.spinner[0], "\u280B");
  EXPECT_EQ(u.spinner[9], "\u280F");
  EXPECT_EQ(u.spark[0], "\u2581");
  EXPECT_EQ(u.spark[7], "\u2588");
  EXPECT_EQ(a.spark[7], "#");
  EXPECT_EQ(a.pending, " ");
  EXPECT_EQ(a.box_v, "|");

  // A fixed start time, passed in with each query, keeps the frames independent of the real clock.
  const auto t0 = Spinner::Clock::time_point(std::chrono::seconds(5));
  Spinner s(a.spinner, t0);
  EXPECT_EQ(s.Frame(t0), "|");
  EXPECT_EQ(s.Frame(t0 + std::chrono::milliseconds(79)), "|");
  EXPECT_EQ(s.Frame(t0 + std::chrono::milliseconds(80)), "/");
  // 400 ms is five steps of 80 ms, and 5 mod 4 = 1 selects the second frame.
  EXPECT_EQ(s.Frame(t0 + std::chrono::milliseconds(80 * 5)), "/");  // wraps after four
  EXPECT_EQ(Spinner({}, t0).Frame(t0), "");
}

}  // namespace
}  // namespace veltra::live
