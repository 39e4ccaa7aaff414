/*
 * Renders text from style values; setters change a copy and leave the original as it was. Render
 * splits or wraps the text, pads the rows and paints each one with a single SGR sequence, then
 * adds the border and finally applies the width limit. That sequence is worked out anew in each
 * Render from the depth in force, so the same style can render differently after SetColourDepth.
 */
#include "platform/style/style.h"

#include <algorithm>
#include <vector>

#include "platform/cells/colour.h"
#include "platform/cells/width.h"
#include "platform/style/depth.h"
#include "platform/style/layout.h"

namespace veltra::platform::style {

namespace {

constexpr std::string_view kReset = "\033[0m";

std::string Blanks(int n) { return std::string(static_cast<size_t>(std::max(0, n)), ' '); }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

// The line wrapped in `sgr`; every reset inside it is followed by `sgr`
// again so an inner styled part does not switch the outer style off.
std::string Paint(std::string_view line, const std::string& sgr) {
  // An empty line stays empty and does not become a bare pair of escapes.
  if (sgr.empty() || line.empty()) return std::string(line);
  std::string out = sgr;
  for (size_t i = 0; i < line.size();) {
    if (const size_t n = cells::SgrLength(line, i)) {
      out.append(line.substr(i, n));
      if (cells::IsReset(line.substr(i, n))) out.append(sgr);
      i += n;
      continue;
    }
    out.push_back(line[i++]);
  }
  out.append(kReset);
  return out;
}

std::string ColourSgr(const std::string& hex) {
  const auto rgb = cells::ParseHex(hex);
  if (!rgb) return {};
  const std::string p = cells::ColourParams(*rgb, ColourDepth(), false);
  // Empty parameters must not become a sequence, because terminals read one without parameters as
  // a reset.
  return p.empty() ? std::string() : "\033[" + p + "m";
}

}  // namespace

Style Style::Fg(std::string_view hex) const {
  Style s = *this;
  // Text that does not parse clears a colour set earlier; it does not keep it.
  s.fg_ = cells::ParseHex(hex) ? std::string(hex) : std::string();
  return s;
}

Style Style::Bg(std::string_view hex) const {
  Style s = *this;
  s.bg_ = cells::ParseHex(hex) ? std::string(hex) : std::string();
  return s;
}

Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}

Style Style::Reverse(bool on) const {
  Style s = *this;
  s.reverse_ = on;
  return s;
}

Style Style::Pad(int vertical, int horizontal) const {
  return Pad(Spacing{vertical, horizontal, vertical, horizontal});
}

Style Style::Pad(Spacing p) const {
  Style s = *this;
  // Negative sides become 0, so they cannot shrink the sums and row counts in Render.
  s.pad_ = {std::max(0, p.top), std::max(0, p.right), std::max(0, p.bottom), std::max(0, p.left)};
  return s;
}

Style Style::Width(int cells) const {
  Style s = *this;
  s.width_ = std::max(0, cells);
  return s;
}

Style Style::MaxWidth(int cells) const {
  Style s = *this;
  s.max_width_ = std::max(0, cells);
  return s;
}

Style Style::RoundedBorder(std::string_view hex) const {
  Style s = *this;
  s.border_ = true;
  s.border_fg_ = cells::ParseHex(hex) ? std::string(hex) : std::string();
  return s;
}

Style Style::NoColour(Attrs a) const {
  Style s = *this;
  s.no_colour_ = a;
  return s;
}

std::string Style::Sgr() const {
  std::string params;
  const auto add = [&](std::string_view p) {
    // A colour may reduce to no parameters. Skipping it avoids a stray semicolon, which would read
    // as parameter 0 and reset what came before.
    if (p.empty()) return;
    if (!params.empty()) params.push_back(';');
    params.append(p);
  };
  const cells::Depth depth = ColourDepth();
  const bool plain = depth == cells::Depth::kNone;
  // One condition covers both sources of bold, so a style that has it twice writes a single "1".
  if (bold_ || (plain && no_colour_.bold)) add("1");
  if (plain && no_colour_.faint) add("2");
  if (plain && no_colour_.underline) add("4");
  if (reverse_ || (plain && no_colour_.reverse)) add("7");
  if (const auto c = cells::ParseHex(fg_)) add(cells::ColourParams(*c, depth, false));
  if (const auto c = cells::ParseHex(bg_)) add(cells::ColourParams(*c, depth, true));
  return params.empty() ? std::string() : "\033[" + params + "m";
}

// Bold, reverse, a foreground or MaxWidth alone does not make a block, so such lines keep their
// own lengths.
bool Style::IsBlock() const { return !bg_.empty() || border_ || width_ > 0 || pad_ != Spacing{}; }

std::string Style::Render(std::string_view text) const {
  std::vector<std::string> lines;
  int inner = 0;
  if (width_ > 0) {
    // Padding comes out of the fixed width: 12 with one blank on each side leaves 10 for text. One
    // cell is kept even when padding uses up everything, and the block is then wider than width_.
    inner = std::max(1, width_ - pad_.left - pad_.right);
    for (const auto& l : SplitLines(text)) {
      // Each input line is wrapped by itself, so the text's own line breaks survive.
      for (auto& w : Wrap(l, inner)) lines.push_back(std::move(w));
    }
  } else {
    lines = SplitLines(text);
    for (const auto& l : lines) inner = std::max(inner, cells::Width(l));
  }
  const std::string sgr = Sgr();
  const bool block = IsBlock();
  std::vector<std::string> out;
  // The extra 2 are the border's top and bottom rows.
  out.reserve(lines.size() + static_cast<size_t>(pad_.top + pad_.bottom + 2));
  const std::string blank_row = Paint(Blanks(pad_.left + inner + pad_.right), sgr);
  for (int i = 0; i < pad_.top; ++i) out.push_back(blank_row);
  for (const auto& l : lines) {
    std::string row = Blanks(pad_.left);
    row += block ? cells::Pad(l, inner) : l;
    row += Blanks(pad_.right);
    out.push_back(Paint(row, sgr));
  }
  for (int i = 0; i < pad_.bottom; ++i) out.push_back(blank_row);
  if (border_) {
    const std::string colour = ColourSgr(border_fg_);
    const auto edge = [&](std::string_view s) { return colour.empty() ? std::string(s) : Paint(s, colour); };
    // For "ab" with one blank on each side this is 1 + 2 + 1 = 4, the number of dashes between the
    // corners.
    const int span = pad_.left + inner + pad_.right;
    const std::string side = edge("│");
    // The sides go around rows that are already painted, so the style's own sequence does not
    // colour the border.
    for (auto& row : out) row = side + row + side;
    out.insert(out.begin(), edge("╭" + Repeat("─", span) + "╮"));
    out.push_back(edge("╰" + Repeat("─", span) + "╯"));
  }
  if (max_width_ > 0) {
    // Cutting comes last, so a box that is too wide loses its right border.
    for (auto& row : out) row = cells::Cut(row, max_width_);
  }
  return JoinLines(out);
}

}  // namespace veltra::platform::style
