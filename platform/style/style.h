// Styles: cheap values that render text with colours, bold, reverse video,
// padding, widths and a rounded border. Every setter returns a new style,
// so shared styles are built once and copied freely.
//
//   const auto title = style::Style().Fg("#096BDE").Bold();
//   std::string line = title.Render("Veltra VPN");
//   title.FgHex();                                  // "#096BDE", for tests
//   auto card = style::Style().RoundedBorder("#32383E").Pad(0, 1).Width(32);
//
// Colours are kept as given and reduced to the depth in force when a text
// is rendered (depth.h). Render treats its text as lines joined by "\n" and
// renders each line on its own (its escapes open and close on that line),
// so any line can later be cut by cells without spilling its style.
// Text from outside goes through cells::Sanitize before it reaches Render.
#pragma once

#include <string>
#include <string_view>

namespace veltra::platform::style {

struct Spacing {
  int top = 0, right = 0, bottom = 0, left = 0;
  bool operator==(const Spacing&) const = default;
};

// Attributes that stand in for the colours where none are drawn.
struct Attrs {
  bool bold = false, faint = false, underline = false, reverse = false;
  bool operator==(const Attrs&) const = default;
};

class Style {
 public:
  // Foreground and background as "#RRGGBB"; any other text leaves the
  // colour unset.
  Style Fg(std::string_view hex) const;
  Style Bg(std::string_view hex) const;
  Style Bold(bool on = true) const;
  Style Reverse(bool on = true) const;
  // Blanks around the text: (vertical, horizontal) or all four sides. The
  // padding takes the style's background.
  Style Pad(int vertical, int horizontal) const;
  Style Pad(Spacing p) const;
  // A fixed width in cells, padding included and the border not: longer
  // lines are wrapped at word boundaries (layout.h Wrap), shorter ones
  // padded. 0 means none.
  Style Width(int cells) const;
  // Every rendered line (padding and border included) is cut to at most
  // this many cells. 0 means none.
  Style MaxWidth(int cells) const;
  // A rounded border (╭ ─ ╮ │ ╰ ╯) on all four sides, outside the padded
  // width, in its own foreground colour (empty: the terminal's default).
  Style RoundedBorder(std::string_view hex = "") const;
  // Attributes added only at Depth::kNone (NO_COLOR, a terminal without
  // colour), where the colours are dropped: what colour alone told apart
  // (a cursor, a lit tag) is then told by an attribute.
  Style NoColour(Attrs a) const;

  const std::string& FgHex() const { return fg_; }
  const std::string& BgHex() const { return bg_; }
  bool IsBold() const { return bold_; }
  bool IsReverse() const { return reverse_; }
  Spacing Padding() const { return pad_; }
  int FixedWidth() const { return width_; }
  int MaxCells() const { return max_width_; }
  bool HasBorder() const { return border_; }
  const std::string& BorderHex() const { return border_fg_; }
  const Attrs& NoColourAttrs() const { return no_colour_; }

  // The text rendered with this style. Lines of a multi-line text are
  // padded to the widest when the style draws a block (a background,
  // padding, a fixed width or a border), so the block is a rectangle. A
  // reset inside the text (an inner styled part) is followed by this
  // style's own sequence again, so nesting keeps the outer style.
  std::string Render(std::string_view text) const;

  bool operator==(const Style&) const = default;

 private:
  std::string Sgr() const;
  bool IsBlock() const;

  std::string fg_, bg_, border_fg_;
  bool bold_ = false, reverse_ = false, border_ = false;
  Spacing pad_;
  Attrs no_colour_;
  int width_ = 0, max_width_ = 0;
};

}  // namespace veltra::platform::style
