/*
 * Checks the theme through its process-wide state: setPalette and applyTheme change roles and the
 * styles, and the tests read the colours back from those. The palettes are first pinned to literal
 * hex values, then each style to the palette field it takes its colours from, then theme names to
 * palettes, and last the text helpers. The fixture resets colour depth before a test and the
 * palette after it, since both outlive the test that changed them.
 */
#include "ui/tui/theme.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "platform/style/background.h"
#include "platform/style/depth.h"

namespace veltra::tui {
namespace {

class ThemeTest : public ::testing::Test {
 protected:
  // Helpers leaves colour on when it ends, so the depth is set before each test rather than
  // assumed.
  void SetUp() override { platform::style::SetColourDepth(platform::cells::Depth::kNone); }
  // PaletteValues and the first half of Helpers expect the dark palette without setting it, so
  // they depend on this when another test ran before them.
  void TearDown() override { setPalette(darkPalette); }
};

TEST_F(ThemeTest, PaletteValues) {
  const themePalette dark = {"#096BDE", "#20C997", "#F59E0B", "#EF4444", "#6366F1",
                             "#FFFFFF", "#94A3B8", "#64748B", "#32383E", "#1A1D20"};
  const themePalette light = {"#0B5ED7", "#0F766E", "#B45309", "#B91C1C", "#4338CA",
                              "#0F172A", "#475569", "#64748B", "#CBD5E1", "#E2E8F0"};
  EXPECT_EQ(darkPalette, dark);
  EXPECT_EQ(lightPalette, light);
  EXPECT_EQ(roles, dark);  // in force from the start
  EXPECT_EQ(titleStyle.FgHex(), "#096BDE");
}

TEST_F(ThemeTest, StylesFollowThePalette) {
  for (const auto* p : {&darkPalette, &lightPalette}) {
    setPalette(*p);
    struct Case {
      const char* name;
      const style::Style& s;
      std::string fg, bg;
      bool bold;
      int pad;
    } cases[] = {
        {"title", titleStyle, p->Brand, "", true, 0},
        {"heading", headingStyle, p->Brand, "", true, 0},
        {"row", rowStyle, p->Strong, "", false, 0},
        {"value", valueStyle, p->Strong, "", true, 0},
        {"label", labelStyle, p->Dim, "", false, 0},
        {"muted", mutedStyle, p->Muted, "", false, 0},
        {"dim", dimStyle, p->Dim, "", false, 0},
        {"ok", okStyle, p->Success, "", false, 0},
        {"warn", warnStyle, p->Warning, "", false, 0},
        {"err", errStyle, p->Danger, "", false, 0},
        {"accent", accentStyle, p->Accent, "", false, 0},
        {"rule", ruleStyle, p->Faint, "", false, 0},
        {"tabFocused", tabFocusedStyle, p->Strong, p->Brand, true, 1},
        {"tabActive", tabActiveStyle, p->Brand, "", true, 1},
        {"tab", tabStyle, p->Dim, "", false, 1},
        {"rowSelected", rowSelectedStyle, p->Strong, p->Surface, true, 0},
        {"rowMarked", rowMarkedStyle, p->Brand, "", false, 0},
        {"box", boxStyle, "", "", false, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.s.FgHex(), c.fg);
      EXPECT_EQ(c.s.BgHex(), c.bg);
      EXPECT_EQ(c.s.IsBold(), c.bold);
      // pad stands in the second and fourth values alone, so the tabs and the box are padded on
      // two opposite sides.
      EXPECT_EQ(c.s.Padding(), (style::Spacing{0, c.pad, 0, c.pad}));
      EXPECT_EQ(c.s.HasBorder(), std::string(c.name) == "box");
    }
    EXPECT_EQ(boxStyle.BorderHex(), p->Faint);
  }
}

TEST_F(ThemeTest, ApplyTheme) {
  // An explicit name wins over the background, whatever its case or surrounding blanks; an empty
  // name, "system" and the unknown "purple" take the palette that suits the background.
  struct Case {
    const char* name;
    bool dark_background;
    const themePalette* want;
  } cases[] = {
      {"dark", false, &darkPalette},    {"  DARK ", false, &darkPalette}, {"light", true, &lightPalette},
      {"LiGhT", true, &lightPalette},   {"", false, &lightPalette},       {"system", false, &lightPalette},
      {"purple", false, &lightPalette}, {"", true, &darkPalette},         {"system", true, &darkPalette},
  };
  for (const auto& c : cases) {
    platform::style::SetDarkBackground(c.dark_background);
    applyTheme(c.name);
    EXPECT_EQ(roles, *c.want) << "'" << c.name << "' on a " << (c.dark_background ? "dark" : "light") << " background";
  }
  // Going from dark to light shows that the styles change too, not just roles: the two values are
  // the light palette's Surface and Brand.
  applyTheme("dark");
  applyTheme("light");
  EXPECT_EQ(rowSelectedStyle.BgHex(), "#E2E8F0");
  EXPECT_EQ(tabFocusedStyle.BgHex(), "#0B5ED7");
}

TEST_F(ThemeTest, Helpers) {
  EXPECT_EQ(rule(0), "");
  EXPECT_EQ(rule(-3), "");
  // Each "─" is three bytes in UTF-8, so the 30-column rule is a 90-byte string.
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "─";
  EXPECT_EQ(rule(30), thirty);
  const auto plain = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(platform::cells::StripEscapes(l));
    return out;
  };
  EXPECT_EQ(plain(heading("Devices", "", "")), (std::vector<std::string>{"  Devices"}));
  EXPECT_EQ(plain(heading("Devices", "3 registered", "")), (std::vector<std::string>{"  Devices  3 registered"}));
  EXPECT_EQ(plain(heading("Sign in", "", "Your password stays here")),
            (std::vector<std::string>{"  Sign in", "  Your password stays here"}));
  EXPECT_EQ(key("q", "quit"), "q quit");
  EXPECT_EQ(tagStyle(true).FgHex(), darkPalette.Success);
  EXPECT_EQ(tagStyle(false).FgHex(), darkPalette.Faint);
  applyTheme("light");
  EXPECT_EQ(tagStyle(true).FgHex(), lightPalette.Success);
  EXPECT_EQ(tagStyle(false).FgHex(), lightPalette.Faint);
  EXPECT_FALSE(tagStyle(true).IsBold());
  // In colour: the key is Brand without bold, the label and its blank dim.
  platform::style::SetColourDepth(platform::cells::Depth::kTrue);
  // 0B 5E D7, the light Brand, is 11;94;215 in decimal, and 64 74 8B is 100;116;139.
  EXPECT_EQ(key("q", "quit"), "\033[38;2;11;94;215mq\033[0m\033[38;2;100;116;139m quit\033[0m");
  // The leading 1 is bold, and the two blanks of indent stay outside the escapes.
  EXPECT_EQ(heading("T", "", "")[0], "  \033[1;38;2;11;94;215mT\033[0m");
}

}  // namespace
}  // namespace veltra::tui
