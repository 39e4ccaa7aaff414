/*
 * Checks rendered output byte by byte at chosen colour depths, and the rules that pick a depth
 * from the environment. Tests on the fixture start in true colour and change the process-wide
 * depth as they go, so a switch has to come before the Render it is meant to affect. The depth
 * rules are tested without the fixture, through a lookup function in place of the real
 * environment.
 */
#include "platform/style/style.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "platform/style/depth.h"
#include "platform/style/layout.h"

namespace veltra::platform::style {
namespace {

using cells::Depth;

// Sets the depth before each test, so results depend neither on the terminal nor on which test ran
// earlier.
class StyleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetColourDepth(Depth::kTrue); }
  void TearDown() override { SetColourDepth(Depth::kNone); }
};

TEST_F(StyleTest, KeepsItsValuesAndIgnoresBadColours) {
  const Style s = Style().Fg("#096BDE").Bg("#1A1D20").Bold().Pad(0, 1).RoundedBorder("#32383E").Width(10);
  EXPECT_EQ(s.FgHex(), "#096BDE");
  EXPECT_EQ(s.BgHex(), "#1A1D20");
  EXPECT_TRUE(s.IsBold());
  // The sides are listed top, right, bottom, left, so Pad(0, 1) puts its 1 second and fourth.
  EXPECT_EQ(s.Padding(), (Spacing{0, 1, 0, 1}));
  EXPECT_EQ(s.BorderHex(), "#32383E");
  EXPECT_EQ(s.FixedWidth(), 10);
  EXPECT_EQ(Style().Fg("blue").FgHex(), "");
  // The rejected colour leaves an empty sequence, and the text comes back bare.
  EXPECT_EQ(Style().Fg("blue").Render("x"), "x");
}

TEST_F(StyleTest, RendersAtEachDepth) {
  // The style is built once and rendered at four depths, which shows that the depth is read at
  // render time.
  const Style s = Style().Fg("#EF4444").Bold();
  struct Case {
    Depth depth;
    std::string want;
  } cases[] = {
      {Depth::kTrue, "\033[1;38;2;239;68;68mno\033[0m"},
      {Depth::k256, "\033[1;38;5;203mno\033[0m"},
      {Depth::k16, "\033[1;91mno\033[0m"},
      {Depth::kNone, "\033[1mno\033[0m"},  // bold needs no colour
  };
  for (const auto& c : cases) {
    SetColourDepth(c.depth);
    EXPECT_EQ(s.Render("no"), c.want);
  }
  SetColourDepth(Depth::kNone);
  // With the colour dropped and no attribute set, not even a reset is written.
  EXPECT_EQ(Style().Fg("#EF4444").Render("no"), "no");
  EXPECT_EQ(Style().Fg("#EF4444").Render(""), "");
}

TEST_F(StyleTest, AttributesStandInForColoursOnlyWithoutThem) {
  const Style marked = Style().Fg("#096BDE").NoColour({.underline = true});
  const Style all = Style().NoColour({.bold = true, .faint = true, .underline = true, .reverse = true});
  // A highlight bar of a grey at 16 colours is reverse video, never a
  // black or white background.
  const Style bar = Style().Fg("#FFFFFF").Bg("#1A1D20").Bold().NoColour({.reverse = true});
  struct Case {
    Depth depth;
    std::string marked, all, bar;
  } cases[] = {
      {Depth::kTrue, "\033[38;2;9;107;222mx\033[0m", "x", "\033[1;38;2;255;255;255;48;2;26;29;32mx\033[0m"},
      {Depth::k16, "\033[94mx\033[0m", "x", "\033[1;39;7mx\033[0m"},
      {Depth::kNone, "\033[4mx\033[0m", "\033[1;2;4;7mx\033[0m", "\033[1;7mx\033[0m"},
  };
  for (const auto& c : cases) {
    SetColourDepth(c.depth);
    EXPECT_EQ(marked.Render("x"), c.marked);
    EXPECT_EQ(all.Render("x"), c.all);
    EXPECT_EQ(bar.Render("x"), c.bar);
  }
  EXPECT_EQ(marked.NoColourAttrs(), (Attrs{.underline = true}));
  EXPECT_FALSE(all.IsBold());
}

TEST_F(StyleTest, PaddingTakesTheBackgroundAndEachLineIsClosed) {
  const Style tab = Style().Fg("#FFFFFF").Bg("#096BDE").Pad(0, 1);
  // Both colours share one sequence, foreground first, in the order Sgr adds them.
  const std::string sgr = "\033[38;2;255;255;255;48;2;9;107;222m";
  EXPECT_EQ(tab.Render("1 Home"), sgr + " 1 Home \033[0m");
  // Two lines: both padded to the widest, each opened and closed on its own.
  EXPECT_EQ(tab.Render("ab\nabcd"), sgr + " ab   \033[0m\n" + sgr + " abcd \033[0m");
  SetColourDepth(Depth::kNone);
  // Two blanks, one cell of text and two blanks make 5 cells, so the padding rows are 5 blanks
  // long.
  EXPECT_EQ(Style().Pad(1, 2).Render("x"), "     \n  x  \n     ");
}

TEST_F(StyleTest, InnerResetKeepsTheOuterStyle) {
  const Style outer = Style().Bold();
  const std::string inner = Style().Fg("#20C997").Render("ok");
  // Bold is repeated between the inner reset and "]"; without that the bracket would be plain.
  EXPECT_EQ(outer.Render("[" + inner + "]"), "\033[1m[\033[38;2;32;201;151mok\033[0m\033[1m]\033[0m");
}

TEST_F(StyleTest, FixedWidthWrapsAndPadsBorderOutside) {
  SetColourDepth(Depth::kNone);
  const Style card = Style().Width(12).Pad(0, 1);
  // Ten cells remain for text. "Public address" needs 14 and breaks at the blank, while the 11
  // characters of the address are split into 10 and 1.
  EXPECT_EQ(card.Render("Public address 203.0.113.7"), " Public     \n address    \n 203.0.113. \n 7          ");
  const Style box = Style().RoundedBorder("#32383E").Pad(0, 1);
  // "c" gets one blank to reach the width of "ab" and then one of padding.
  EXPECT_EQ(box.Render("ab\nc"), "╭────╮\n│ ab │\n│ c  │\n╰────╯");
  EXPECT_EQ(Width(box.Width(8).Render("x")), 10);  // the border is outside the width
  EXPECT_EQ(Style().MaxWidth(4).Render("abcdef\nab"), "abcd\nab");
  SetColourDepth(Depth::kTrue);
  // The style has no text colour, so only the border pieces carry escapes, each closed by its own
  // reset.
  EXPECT_EQ(box.Render("a"),
            "\033[38;2;50;56;62m╭───╮\033[0m\n\033[38;2;50;56;62m│\033[0m a \033[38;2;50;56;62m│\033[0m\n"
            "\033[38;2;50;56;62m╰───╯\033[0m");
}

// The case with NO_COLOR set also has COLORTERM and TERM naming colours, so it pins the order of
// the checks.
TEST(DepthTest, DetectedFromTheEnvironment) {
  struct Case {
    const char* no_color;
    const char* colorterm;
    const char* term;
    Depth want;
  } cases[] = {
      {"", "truecolor", "xterm-256color", Depth::kTrue},
      {"", "24bit", "xterm", Depth::kTrue},
      {"1", "truecolor", "xterm-256color", Depth::kNone},
      {"", "", "xterm-256color", Depth::k256},
      {"", "", "screen-256color", Depth::k256},
      {"", "", "xterm", Depth::k16},
      {"", "", "linux", Depth::k16},
      {"", "", "dumb", Depth::kNone},
      {"", "", "", Depth::kNone},
  };
  for (const auto& c : cases) {
    const Env env = [&](std::string_view name) -> std::string {
      if (name == "NO_COLOR") return c.no_color;
      if (name == "COLORTERM") return c.colorterm;
      if (name == "TERM") return c.term;
      // Other names read as empty, just as unset variables do in ProcessEnv.
      return "";
    };
    EXPECT_EQ(DetectColourDepth(env), c.want) << c.term << " " << c.colorterm << " " << c.no_color;
  }
}

}  // namespace
}  // namespace veltra::platform::style
