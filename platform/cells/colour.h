// Colours given as "#RRGGBB" and reduced to what the terminal can show.
//
//   auto rgb = cells::ParseHex("#096BDE");                   // {9, 107, 222}
//   std::string p = cells::ColourParams(*rgb, Depth::k256, false);  // "38;5;26"
//
// The reduction to 256 colours picks the nearer of the 6x6x6 cube and the
// grey ramp, whose shades are the same on every terminal. The 16 colours
// are the terminal's own palette, and its black and white slots are what
// backgrounds are made of, so a colour there is chosen by what reads on a
// black and on a white background alike (Basic16). No colour at all
// (Depth::kNone) gives no parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::platform::cells {

enum class Depth { kNone, k16, k256, kTrue };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#" and six hexadecimal digits (either case); anything else is nullopt.
std::optional<Rgb> ParseHex(std::string_view hex);
std::string ToHex(Rgb c);

// Index in the 256-colour table (16 to 255) nearest to c.
int Nearest256(Rgb c);
// The SGR parameters for c among the 16 colours. A grey is never the
// black or white slot: as a foreground, the ends of the scale (near black,
// near white: the text colour of a theme) are the terminal's own
// foreground "39", which its maker chose to read on its background, and
// the greys between are bright black "90", which shows on both; as a
// background (a highlight bar) a grey is reverse video "7", since no slot
// differs from both a black and a white background everywhere (the Linux
// console has no bright backgrounds). A colour keeps its hue in the one
// slot of that hue that reads on both: bright red, blue and magenta (the
// plain ones are too dark on black), plain yellow, green and cyan (the
// bright ones are too pale on white); the same slot of the background
// colours ("104", "43") for a background.
std::string Basic16(Rgb c, bool background);

// The SGR parameters that set c as the foreground (or background) at the
// given depth: "38;2;R;G;B", "38;5;N", Basic16's, or empty for
// Depth::kNone.
std::string ColourParams(Rgb c, Depth depth, bool background);

}  // namespace veltra::platform::cells
