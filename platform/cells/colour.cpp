#include "platform/cells/colour.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace veltra::platform::cells {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The 16 basic colours as most terminals show them by default.
constexpr std::array<Rgb, 16> kBasic = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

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

int Nearest16(Rgb c) {
  int best = 0;
  int best_d = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; ++i) {
    const int d = Distance(c, kBasic[i].r, kBasic[i].g, kBasic[i].b);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::string ColourParams(Rgb c, Depth depth, bool background) {
  switch (depth) {
    case Depth::kNone:
      return {};
    case Depth::kTrue:
      return fmt::format("{};2;{};{};{}", background ? 48 : 38, c.r, c.g, c.b);
    case Depth::k256:
      return fmt::format("{};5;{}", background ? 48 : 38, Nearest256(c));
    case Depth::k16: {
      const int i = Nearest16(c);
      const int base = i < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
      return std::to_string(base + i % 8);
    }
  }
  return {};
}

}  // namespace veltra::platform::cells
