/*
 * Turns two dot pictures into lines of Braille text and sets them beside text. EncodeBraille packs
 * the dots once per picture, and the uncoloured result is kept for the life of the process. ArtFor
 * colours it anew on each call, or returns an empty vector, which Badge takes as the sign to lay
 * out the text alone.
 */
#include "ui/live/badge.h"

#include <algorithm>

#include "platform/cells/width.h"
#include "ui/color.h"

namespace veltra::live {

namespace {

// A shield with a V inside it, drawn dot by dot.
// 28 x 28 dots: 7 lines of 14 cells.
constexpr std::string_view kLargeDots[] = {
    "............................", ".##########################.", ".#........................#.",
    ".#........................#.", ".#........................#.", ".#........................#.",
    ".#.....##..........##.....#.", ".#.....###........###.....#.", ".#......##........##......#.",
    ".#......##........##......#.", ".#.......##......##.......#.", ".#.......##......##.......#.",
    ".#.......###....###.......#.", ".#........##....##........#.", ".#........###..###........#.",
    ".#.........##..##.........#.", ".#.........##..##.........#.", ".##.........####.........##.",
    "..##........####........##..", "...#........####........#...", "...###.......##.......###...",
    ".....##..............##.....", "......##............##......", ".......###........###.......",
    ".........###....###.........", "...........##..##...........", "............####............",
    "............................",
};

// 20 x 20 dots: 5 lines of 10 cells.
constexpr std::string_view kSmallDots[] = {
    "....................", ".##################.", ".#................#.", ".#................#.",
    ".#...##......##...#.", ".#...##......##...#.", ".#....##....##....#.", ".#....##....##....#.",
    ".#.....##..##.....#.", ".#.....##..##.....#.", ".#......####......#.", ".#......####......#.",
    ".##......##......##.", "..##.....##.....##..", "...##..........##...", "....##........##....",
    ".....###....###.....", ".......##..##.......", "........####........", "....................",
};

// Writes the three-byte UTF-8 form and no other, so cp must lie in U+0800..U+FFFF. U+28D1, for
// example, becomes E2 A3 91.
void AppendUTF8(std::string& out, char32_t cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::vector<std::string> EncodeBraille(std::span<const std::string_view> dots) {
  // Bit of each dot in a cell, by row from the top, left column then right.
  static constexpr unsigned kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  size_t width = 0;
  for (auto row : dots) width = std::max(width, row.size());
  // Rounded up, so an odd width keeps its last column: 3 dots need 2 cells.
  const size_t cells = (width + 1) / 2;
  std::vector<std::string> lines;
  for (size_t top = 0; top < dots.size(); top += 4) {
    std::string line;
    for (size_t c = 0; c < cells; ++c) {
      unsigned v = 0;
      for (size_t dy = 0; dy < 4 && top + dy < dots.size(); ++dy) {
        const std::string_view row = dots[top + dy];
        for (size_t dx = 0; dx < 2; ++dx) {
          const size_t x = 2 * c + dx;
          // The bounds check lets rows differ in length; dots past the end of a short row count as
          // clear.
          if (x < row.size() && row[x] == '#') v |= kBits[dy][dx];
        }
      }
      // The eight bits keep v within 0..255, so the sum cannot leave U+2800..U+28FF.
      AppendUTF8(line, 0x2800 + v);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string>& LargeArt() {
  // Built on the first call; initialising a function-local static is thread-safe, and the returned
  // reference stays valid.
  static const std::vector<std::string> art = EncodeBraille(kLargeDots);
  return art;
}

const std::vector<std::string>& SmallArt() {
  static const std::vector<std::string> art = EncodeBraille(kSmallDots);
  return art;
}

std::vector<std::string> ArtFor(const std::vector<std::string>& art, const ui::Caps& caps) {
  if (!caps.interactive || !caps.unicode) return {};
  std::vector<std::string> out;
  out.reserve(art.size());
  for (const auto& l : art) out.push_back(ui::Colored(ui::Brand, l));
  return out;
}

std::vector<std::string> Banner() { return ArtFor(LargeArt(), ui::Current()); }
std::vector<std::string> Mark() { return ArtFor(SmallArt(), ui::Current()); }

std::vector<std::string> Badge(const std::vector<std::string>& art, const std::vector<std::string>& text) {
  std::vector<std::string> out;
  if (art.empty()) {
    for (const auto& t : text) out.push_back("  " + t);
    return out;
  }
  const size_t rows = std::max(art.size(), text.size());
  int col = 0;
  // Measured in terminal columns, not bytes: a Braille cell takes three bytes but one column.
  for (const auto& a : art) col = std::max(col, platform::cells::Width(a));
  // rows is at least text.size(), so the subtraction cannot wrap. An odd spare row goes below: 5
  // rows with 2 texts give first = 1.
  const size_t first = (rows - text.size()) / 2;
  for (size_t i = 0; i < rows; ++i) {
    std::string row = "  ";
    row += i < art.size() ? platform::cells::Pad(art[i], col) : std::string(static_cast<size_t>(col), ' ');
    // i >= first must be tested first, as i - first would wrap around otherwise.
    if (i >= first && i - first < text.size()) {
      row += "   ";
      row += text[i - first];
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    // Just ASCII spaces were trimmed; blank Braille cells at the end of the art stay.
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace veltra::live
