#include "ui/tui/kit/theme.h"

#include "core/text.h"
#include "platform/style/background.h"

namespace veltra::tui {

const themePalette darkPalette = {
    .Brand = "#096BDE",
    .Success = "#20C997",
    .Warning = "#F59E0B",
    .Danger = "#EF4444",
    .Accent = "#6366F1",
    .Strong = "#FFFFFF",
    .Muted = "#94A3B8",
    .Dim = "#64748B",
    .Faint = "#32383E",
    .Surface = "#1A1D20",
};

const themePalette lightPalette = {
    .Brand = "#0B5ED7",
    .Success = "#0F766E",
    .Warning = "#B45309",
    .Danger = "#B91C1C",
    .Accent = "#4338CA",
    .Strong = "#0F172A",
    .Muted = "#475569",
    .Dim = "#64748B",
    .Faint = "#CBD5E1",
    .Surface = "#E2E8F0",
};

themePalette roles = darkPalette;

style::Style titleStyle;
style::Style headingStyle;
style::Style rowStyle;
style::Style valueStyle;
style::Style labelStyle;
style::Style mutedStyle;
style::Style dimStyle;
style::Style okStyle;
style::Style warnStyle;
style::Style errStyle;
style::Style accentStyle;
style::Style ruleStyle;
style::Style tabFocusedStyle;
style::Style tabActiveStyle;
style::Style tabStyle;
style::Style rowSelectedStyle;
style::Style rowMarkedStyle;
style::Style boxStyle;

void setPalette(const themePalette& p) {
  roles = p;
  const style::Style none;
  // Without colour the states that only colour told apart keep an
  // attribute: the selected row and the focused tab are reverse bars, the
  // row under the remembered cursor is underlined.
  titleStyle = none.Fg(p.Brand).Bold();
  headingStyle = none.Fg(p.Brand).Bold();
  rowStyle = none.Fg(p.Strong);
  valueStyle = none.Fg(p.Strong).Bold();
  labelStyle = none.Fg(p.Dim);
  mutedStyle = none.Fg(p.Muted);
  dimStyle = none.Fg(p.Dim);
  okStyle = none.Fg(p.Success);
  warnStyle = none.Fg(p.Warning);
  errStyle = none.Fg(p.Danger);
  accentStyle = none.Fg(p.Accent);
  ruleStyle = none.Fg(p.Faint);
  tabFocusedStyle = none.Fg(p.Strong).Bg(p.Brand).Bold().Pad(0, 1).NoColour({.reverse = true});
  tabActiveStyle = none.Fg(p.Brand).Bold().Pad(0, 1);
  tabStyle = none.Fg(p.Dim).Pad(0, 1);
  rowSelectedStyle = none.Fg(p.Strong).Bg(p.Surface).Bold().NoColour({.reverse = true});
  rowMarkedStyle = none.Fg(p.Brand).NoColour({.underline = true});
  boxStyle = none.RoundedBorder(p.Faint).Pad(0, 1);
}

namespace {

// The styles exist before any model is built: the dark palette is applied
// when the package's values are initialised (all in this file, in order).
const bool kStarted = (setPalette(darkPalette), true);

}  // namespace

void applyTheme(std::string_view name) {
  (void)kStarted;
  const std::string n = core::AsciiLower(core::TrimSpace(name));
  if (n == "dark") {
    setPalette(darkPalette);
  } else if (n == "light") {
    setPalette(lightPalette);
  } else {
    setPalette(platform::style::HasDarkBackground() ? darkPalette : lightPalette);
  }
}

style::Style tagStyle(bool lit) {
  // Without colour a lit tag is bold and an unlit one faint.
  return style::Style().Fg(lit ? roles.Success : roles.Faint).NoColour({.bold = lit, .faint = !lit});
}

std::vector<std::string> heading(std::string_view title, std::string_view aside, std::string_view caption) {
  std::string first = "  " + headingStyle.Render(title);
  if (!aside.empty()) first += "  " + dimStyle.Render(aside);
  std::vector<std::string> out = {first};
  if (!caption.empty()) out.push_back("  " + dimStyle.Render(caption));
  return out;
}

std::string rule(int n) {
  if (n < 1) return {};
  std::string line;
  line.reserve(static_cast<size_t>(n) * 3);
  for (int i = 0; i < n; ++i) line += "─";
  return ruleStyle.Render(line);
}

std::string key(std::string_view k, std::string_view label) {
  return style::Style().Fg(roles.Brand).Render(k) + dimStyle.Render(" " + std::string(label));
}

}  // namespace veltra::tui
