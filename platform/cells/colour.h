// Colours given as "#RRGGBB" and reduced to what the terminal can show.
//
//   auto rgb = cells::ParseHex("#096BDE");                   // {9, 107, 222}
//   std::string p = cells::ColourParams(*rgb, Depth::k256, false);  // "38;5;26"
//
// The reduction to 256 colours picks the nearer of the 6x6x6 cube and the
// grey ramp; to 16 colours the nearest of the usual default palette. No
// colour at all (Depth::kNone) gives no parameters.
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
// Index of the nearest of the 16 basic colours (0 to 15).
int Nearest16(Rgb c);

// The SGR parameters that set c as the foreground (or background) at the
// given depth: "38;2;R;G;B", "38;5;N", "31" or "91" (40s and 100s for the
// background), or empty for Depth::kNone.
std::string ColourParams(Rgb c, Depth depth, bool background);

}  // namespace veltra::platform::cells
