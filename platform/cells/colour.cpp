#include "platform/cells/colour.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

namespace veltra::platform::cells {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// A colour whose channels differ by less than this is a grey.
constexpr int kGreyChroma = 48;
// Greys this dark or this light are the ends of the scale.
constexpr int kDarkEnd = 40, kLightEnd = 230;

// Hue sectors (below so many degrees) and their slot. Orange belongs with
// yellow: slot 3 is brown or orange on many palettes (the console's is
// 170,85,0), and a theme's warning colour is usually orange.
struct HueSlot {
  int below;
  int fg;
};
constexpr HueSlot kHues[] = {{20, 91}, {75, 33}, {160, 32}, {200, 36}, {280, 94}, {345, 95}, {360, 91}};

int Distance(Rgb a, int r, int g, int b) {
  const int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

int NearestLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Rgb> ParseHex(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(hex[1 + 2 * i]), lo = HexDigit(hex[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Rgb{v[0], v[1], v[2]};
}

std::string ToHex(Rgb c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

int Nearest256(Rgb c) {
  const int ri = NearestLevel(c.r), gi = NearestLevel(c.g), bi = NearestLevel(c.b);
  const int cube = 16 + 36 * ri + 6 * gi + bi;
  const int cube_d = Distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // The grey ramp 232-255 runs from 8 to 238 in steps of 10.
  const int avg = (c.r + c.g + c.b) / 3;
  int step = (avg - 3) / 10;
  step = std::clamp(step, 0, 23);
  const int grey = 8 + 10 * step;
  const int grey_d = Distance(c, grey, grey, grey);
  return grey_d < cube_d ? 232 + step : cube;
}

std::string Basic16(Rgb c, bool background) {
  const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  if (hi - lo < kGreyChroma) {
    if (background) return "7";
    const int lightness = (hi + lo) / 2;
    return lightness <= kDarkEnd || lightness >= kLightEnd ? "39" : "90";
  }
  // The hue in degrees, 0 to 359.
  const int d = hi - lo;
  int hue = 0;
  if (hi == c.r) {
    hue = (60 * (c.g - c.b) / d + 360) % 360;
  } else if (hi == c.g) {
    hue = 60 * (c.b - c.r) / d + 120;
  } else {
    hue = 60 * (c.r - c.g) / d + 240;
  }
  int fg = 91;
  for (const auto& s : kHues) {
    if (hue < s.below) {
      fg = s.fg;
      break;
    }
  }
  return std::to_string(background ? fg + 10 : fg);
}

std::string ColourParams(Rgb c, Depth depth, bool background) {
  switch (depth) {
    case Depth::kNone:
      return {};
    case Depth::kTrue:
      return fmt::format("{};2;{};{};{}", background ? 48 : 38, c.r, c.g, c.b);
    case Depth::k256:
      return fmt::format("{};5;{}", background ? 48 : 38, Nearest256(c));
    case Depth::k16:
      return Basic16(c, background);
  }
  return {};
}

}  // namespace veltra::platform::cells
