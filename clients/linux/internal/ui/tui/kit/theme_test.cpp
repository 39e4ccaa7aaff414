#include "ui/tui/kit/theme.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "platform/style/background.h"
#include "platform/style/depth.h"

namespace veltra::tui {
namespace {

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::style::SetColourDepth(platform::cells::Depth::kNone); }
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
      EXPECT_EQ(c.s.Padding(), (style::Spacing{0, c.pad, 0, c.pad}));
      EXPECT_EQ(c.s.HasBorder(), std::string(c.name) == "box");
    }
    EXPECT_EQ(boxStyle.BorderHex(), p->Faint);
  }
}

TEST_F(ThemeTest, ApplyTheme) {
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
  applyTheme("dark");
  applyTheme("light");
  EXPECT_EQ(rowSelectedStyle.BgHex(), "#E2E8F0");
  EXPECT_EQ(tabFocusedStyle.BgHex(), "#0B5ED7");
}

TEST_F(ThemeTest, Helpers) {
  EXPECT_EQ(rule(0), "");
  EXPECT_EQ(rule(-3), "");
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
  EXPECT_EQ(key("q", "quit"), "\033[38;2;11;94;215mq\033[0m\033[38;2;100;116;139m quit\033[0m");
  EXPECT_EQ(heading("T", "", "")[0], "  \033[1;38;2;11;94;215mT\033[0m");
}

// What a terminal shows for a rendered "x": its first escape read back.
// Exact colours for 256 colours and true colour; the slots 0 to 15 of the
// terminal's own palette for 16 colours (-1: the terminal's default).
struct Shown {
  std::optional<platform::cells::Rgb> fg, bg;
  int fg16 = -1, bg16 = -1;
  bool reverse = false;
};

platform::cells::Rgb Entry256(int n) {
  if (n >= 232) {
    const auto v = static_cast<uint8_t>(8 + 10 * (n - 232));
    return {v, v, v};
  }
  static constexpr uint8_t kLevels[] = {0, 95, 135, 175, 215, 255};
  n -= 16;
  return {kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]};
}

Shown Read(const std::string& rendered) {
  Shown s;
  const size_t open = rendered.find("\033[");
  if (open == std::string::npos) return s;
  std::vector<int> p;
  for (size_t i = open + 2; i < rendered.size() && rendered[i] != 'm';) {
    const size_t end = rendered.find_first_of(";m", i);
    p.push_back(std::stoi(rendered.substr(i, end - i)));
    i = rendered[end] == ';' ? end + 1 : end;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 7) s.reverse = true;
    if (v >= 30 && v <= 37) s.fg16 = v - 30;
    if (v >= 90 && v <= 97) s.fg16 = v - 90 + 8;
    if (v >= 40 && v <= 47) s.bg16 = v - 40;
    if (v >= 100 && v <= 107) s.bg16 = v - 100 + 8;
    if (v == 38 || v == 48) {
      auto& target = v == 38 ? s.fg : s.bg;
      if (p[i + 1] == 5) {
        target = Entry256(p[i + 2]);
        i += 2;
      } else {
        target = platform::cells::Rgb{static_cast<uint8_t>(p[i + 2]), static_cast<uint8_t>(p[i + 3]),
                                      static_cast<uint8_t>(p[i + 4])};
        i += 4;
      }
    }
  }
  return s;
}

double Luminance(platform::cells::Rgb c) {
  const auto lin = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double Contrast(platform::cells::Rgb a, platform::cells::Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every style as drawn: its name, the style, and whether it is one of the
// faint ones (rules, the card's border, unlit tags), which only need to
// show, not to be read at length.
struct Drawn {
  std::string name;
  std::string rendered;
  bool faint;
};

std::vector<Drawn> EveryStyle() {
  std::vector<Drawn> out;
  const auto add = [&](std::string name, const style::Style& s, bool faint = false) {
    out.push_back({std::move(name), s.Render("x"), faint});
  };
  add("title", titleStyle);
  add("heading", headingStyle);
  add("row", rowStyle);
  add("value", valueStyle);
  add("label", labelStyle);
  add("muted", mutedStyle);
  add("dim", dimStyle);
  add("ok", okStyle);
  add("warn", warnStyle);
  add("err", errStyle);
  add("accent", accentStyle);
  add("rule", ruleStyle, true);
  add("tabFocused", tabFocusedStyle);
  add("tabActive", tabActiveStyle);
  add("tab", tabStyle);
  add("rowSelected", rowSelectedStyle);
  add("rowMarked", rowMarkedStyle);
  add("box", boxStyle, true);  // the first escape is the border's
  add("tag lit", tagStyle(true));
  add("tag unlit", tagStyle(false), true);
  return out;
}

const platform::cells::Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// At 256 colours and in true colour the shades are exact: every text reads
// against what is behind it, a faint line still shows, and a highlight bar
// stands out from the background. The palette is the one the UI picks for
// that background.
TEST_F(ThemeTest, EveryStyleReadsOnItsBackgroundInExactColours) {
  for (const auto depth : {platform::cells::Depth::kTrue, platform::cells::Depth::k256}) {
    platform::style::SetColourDepth(depth);
    for (const bool dark : {true, false}) {
      platform::style::SetDarkBackground(dark);
      applyTheme("system");
      const auto terminal = dark ? kBlack : kWhite;
      const auto text = dark ? kWhite : kBlack;  // the terminal's own foreground
      for (const auto& d : EveryStyle()) {
        SCOPED_TRACE(d.name + (dark ? " on black" : " on white") +
                     (depth == platform::cells::Depth::k256 ? " at 256 colours" : " in true colour"));
        const Shown s = Read(d.rendered);
        auto fg = s.fg.value_or(text), bg = s.bg.value_or(terminal);
        if (s.reverse) std::swap(fg, bg);
        EXPECT_GE(Contrast(fg, bg), d.faint ? 1.4 : 2.5);
        if (s.bg) {
          EXPECT_GE(Contrast(*s.bg, terminal), 1.15) << "a bar the background swallows";
        }
      }
    }
  }
}

// At 16 colours the shades are the terminal's own, and its black slot is
// what a black background is made of, its white slots a white one: no
// style may use those, whichever palette the background query led to.
TEST_F(ThemeTest, EveryStyleReadsOnBlackAndOnWhiteAtSixteenColours) {
  platform::style::SetColourDepth(platform::cells::Depth::k16);
  for (const auto* palette : {&darkPalette, &lightPalette}) {
    setPalette(*palette);
    for (const auto& d : EveryStyle()) {
      SCOPED_TRACE(d.name + (palette == &darkPalette ? " (dark palette)" : " (light palette)"));
      const Shown s = Read(d.rendered);
      for (const int slot : {s.fg16, s.bg16}) {
        EXPECT_NE(slot, 0) << "black vanishes on a black background";
        EXPECT_NE(slot, 7) << "white vanishes on a white background";
        EXPECT_NE(slot, 15) << "white vanishes on a white background";
      }
      if (s.bg16 >= 0) {
        EXPECT_NE(s.fg16, s.bg16);
      }
    }
  }
}

// What colour alone told apart stays apart at every depth, also without
// colour: the list cursor with the content focused and with the header
// focused, the focused and the current tab, lit and unlit tags.
TEST_F(ThemeTest, StatesStayApartAtEveryDepth) {
  using platform::cells::Depth;
  for (const auto depth : {Depth::kTrue, Depth::k256, Depth::k16, Depth::kNone}) {
    platform::style::SetColourDepth(depth);
    for (const auto* palette : {&darkPalette, &lightPalette}) {
      setPalette(*palette);
      struct Pair {
        const char* what;
        std::string a, b;
      } pairs[] = {
          {"selected row / row", rowSelectedStyle.Render("x"), rowStyle.Render("x")},
          {"marked row / row", rowMarkedStyle.Render("x"), rowStyle.Render("x")},
          {"selected row / marked row", rowSelectedStyle.Render("x"), rowMarkedStyle.Render("x")},
          {"focused tab / current tab", tabFocusedStyle.Render("x"), tabActiveStyle.Render("x")},
          {"current tab / tab", tabActiveStyle.Render("x"), tabStyle.Render("x")},
          {"lit tag / unlit tag", tagStyle(true).Render("x"), tagStyle(false).Render("x")},
      };
      for (const auto& p : pairs) {
        EXPECT_NE(p.a, p.b) << p.what << " at depth " << static_cast<int>(depth)
                            << (palette == &darkPalette ? " (dark)" : " (light)");
      }
    }
  }
}

}  // namespace
}  // namespace veltra::tui
