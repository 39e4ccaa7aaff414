// The terminal UI's colours and text styles: ten colour roles from the dark
// or the light palette, the 18 styles every view draws with, and the small
// drawing helpers the views share.
//
//   applyTheme(cfg.theme);                  // "dark", "light", else the terminal's background
//   lines.push_back(valueStyle.Render(city));
//   for (auto& l : heading("Devices", "3 registered", "")) body.push_back(l);
//   footer = key("q", "quit");
//
// The styles are package-level values, written only at start-up and by the
// theme setting, both on the UI's loop thread, which is also the only
// reader; a theme change rebuilds them all, so the next frame is drawn in
// the new colours. Views copy them and keep none across frames.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/style/style.h"

namespace veltra::tui {

namespace style = platform::style;

// Ten colours as "#RRGGBB", in role order.
struct themePalette {
  std::string Brand;    // titles, headings, tabs, keys in hints
  std::string Success;  // connected, success, lit tags
  std::string Warning;  // busy, warnings, confirmation
  std::string Danger;   // disconnected, errors
  std::string Accent;   // cipher badges
  std::string Strong;   // plain and emphasised text
  std::string Muted;    // secondary text of lower weight
  std::string Dim;      // labels, hints, captions
  std::string Faint;    // rules, borders, unlit tags
  std::string Surface;  // background of the selected row
  bool operator==(const themePalette&) const = default;
};

extern const themePalette darkPalette;
extern const themePalette lightPalette;

// The role colours of the palette last applied.
extern themePalette roles;

extern style::Style titleStyle;
extern style::Style headingStyle;
extern style::Style rowStyle;
extern style::Style valueStyle;
extern style::Style labelStyle;
extern style::Style mutedStyle;
extern style::Style dimStyle;
extern style::Style okStyle;
extern style::Style warnStyle;
extern style::Style errStyle;
extern style::Style accentStyle;
extern style::Style ruleStyle;
extern style::Style tabFocusedStyle;
extern style::Style tabActiveStyle;
extern style::Style tabStyle;
extern style::Style rowSelectedStyle;
extern style::Style rowMarkedStyle;
extern style::Style boxStyle;

// Stores the roles and rebuilds the 18 styles from them.
void setPalette(const themePalette& p);
// Trimmed and lower-cased: "dark" and "light" pick their palette; any other
// name ("system", empty) follows the terminal's background, asked once per
// process, and a terminal that does not say counts as dark.
void applyTheme(std::string_view name);

// Success when lit, Faint otherwise; without colour, bold when lit and
// faint otherwise.
style::Style tagStyle(bool lit);
// "  " and the title in headingStyle, then "  " and the aside in dimStyle
// when there is one; a second line "  " and the caption in dimStyle when
// there is one.
std::vector<std::string> heading(std::string_view title, std::string_view aside, std::string_view caption);
// n "─" in ruleStyle; empty below 1.
std::string rule(int n);
// The key in Brand (not bold), then a blank and the label in dimStyle.
std::string key(std::string_view k, std::string_view label);

}  // namespace veltra::tui
