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
    const char* c16_fg;
    const char* c16_bg;
  } cases[] = {
      {"#096BDE", "38;2;9;107;222", "38;5;26", "94", "104"},
      {"#EF4444", "38;2;239;68;68", "38;5;203", "91", "101"},
      {"#20C997", "38;2;32;201;151", "38;5;42", "36", "46"},
      {"#FFFFFF", "38;2;255;255;255", "38;5;231", "97", "107"},
      {"#000000", "38;2;0;0;0", "38;5;16", "30", "40"},
      {"#808080", "38;2;128;128;128", "38;5;244", "90", "100"},  // the grey ramp beats the cube
      {"#1A1D20", "38;2;26;29;32", "38;5;234", "30", "40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Rgb rgb = *ParseHex(c.hex);
    EXPECT_EQ(ColourParams(rgb, Depth::kTrue, false), c.true_fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k256, false), c.c256_fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k16, false), c.c16_fg);
    EXPECT_EQ(ColourParams(rgb, Depth::k16, true), c.c16_bg);
    EXPECT_EQ(ColourParams(rgb, Depth::kNone, false), "");
  }
  EXPECT_EQ(ColourParams(Rgb{9, 107, 222}, Depth::k256, true), "48;5;26");
}

}  // namespace
}  // namespace veltra::platform::cells
