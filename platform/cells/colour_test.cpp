#include "platform/cells/colour.h"

#include <string>

#include <gtest/gtest.h>

namespace veltra::platform::cells {
namespace {

TEST(ColourTest, ParseHex) {
  EXPECT_EQ(ParseHex("#096BDE"), (Rgb{9, 107, 222}));
  EXPECT_EQ(ParseHex("#e2e8f0"), (Rgb{0xE2, 0xE8, 0xF0}));
  EXPECT_EQ(ToHex(Rgb{9, 107, 222}), "#096BDE");
  for (const char* bad : {"", "#", "096BDE", "#096BD", "#096BDEF", "#09GBDE", " #096BDE"}) {
    EXPECT_FALSE(ParseHex(bad)) << bad;
  }
}

TEST(ColourTest, ReducedToEachDepth) {
  struct Case {
    const char* hex;
    const char* true_fg;
    const char* c256_fg;
  } cases[] = {
      {"#096BDE", "38;2;9;107;222", "38;5;26"},
      {"#EF4444", "38;2;239;68;68", "38;5;203"},
      {"#20C997", "38;2;32;201;151", "38;5;42"},
      {"#FFFFFF", "38;2;255;255;255", "38;5;231"},
      {"#000000", "38;2;0;0;0", "38;5;16"},
      {"#808080", "38;2;128;128;128", "38;5;244"},  // the grey ramp beats the cube
      {"#1A1D20", "38;2;26;29;32", "38;5;234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Rgb rgb = *ParseHex(c.hex);
    EXPECT_EQ(ColourParams(rgb, Depth::kTrue, false), c.true_fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k256, false), c.c256_fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k16, false), Basic16(rgb, false));
    EXPECT_EQ(ColourParams(rgb, Depth::kNone, false), "");
  }
  EXPECT_EQ(ColourParams(Rgb{9, 107, 222}, Depth::k256, true), "48;5;26");
}

// The 16 colours are the terminal's palette: no grey lands on the black or
// white slot that a black or a white background is made of, so a rule, a
// dim label or a highlight bar never vanishes; a colour keeps its hue in
// the slot of that hue that reads on both backgrounds.
TEST(ColourTest, SixteenColoursReadOnBlackAndOnWhite) {
  struct Case {
    const char* hex;
    const char* fg;
    const char* bg;
  } cases[] = {
      {"#000000", "39", "7"},  // the ends of the grey scale: the terminal's own text colour
      {"#0F172A", "39", "7"},   {"#1A1D20", "39", "7"},
      {"#FFFFFF", "39", "7"},   {"#E2E8F0", "39", "7"},
      {"#32383E", "90", "7"},  // a dark grey: bright black, never black
      {"#64748B", "90", "7"},   {"#808080", "90", "7"},
      {"#CBD5E1", "90", "7"},  // a light grey: bright black, never white
      {"#EF4444", "91", "101"}, {"#B91C1C", "91", "101"},
      {"#F59E0B", "33", "43"},  // orange goes with yellow, not red
      {"#B45309", "33", "43"},  {"#00CD00", "32", "42"},
      {"#20C997", "36", "46"},  {"#0F766E", "36", "46"},
      {"#096BDE", "94", "104"}, {"#6366F1", "94", "104"},
      {"#C026D3", "95", "105"}, {"#FF0040", "91", "101"},  // past magenta, back to red
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Rgb rgb = *ParseHex(c.hex);
    EXPECT_EQ(ColourParams(rgb, Depth::k16, false), c.fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k16, true), c.bg);
  }
}

}  // namespace
}  // namespace veltra::platform::cells
