// The country atlas: simplified outlines of 232 countries and territories,
// compiled in as base64 text and read once on first use.
//
// Byte format (integers little-endian):
//   "ATL1", u16 record count, i32 scale (coordinate units per degree), then
//   the records one after the other:
//   2 ASCII letters (the code), u8 name length L, L bytes UTF-8 name,
//   i32 minX, minY, maxX, maxY (degrees x scale; X east, Y north),
//   u8 ring count R, then R rings: u16 point count N, N points of u16 x, u16 y.
// A point's x runs from minX (0) to maxX (65535), y from minY (0) to maxY
// (65535), so y grows northwards; every ring is closed implicitly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltra::geo {

struct Shape {
  std::string name;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // degrees
  std::vector<std::vector<uint16_t>> rings;           // x0, y0, x1, y1, ...
};

// Upper-case two-letter code to shape.
using Atlas = std::unordered_map<std::string, Shape>;

// Reads decoded atlas bytes. A wrong magic, a scale of 0 or fewer than 10
// bytes give an empty atlas. Reading stops at the first record that runs
// past the end, keeping the shapes before it; the shape whose rings are
// cut off is dropped. Shapes without rings are not stored, and a later
// record with the same code replaces an earlier one.
Atlas ReadAtlas(std::span<const uint8_t> data);
// ReadAtlas of base64 text; text that is not base64 gives an empty atlas.
Atlas DecodeAtlas(std::string_view text);

// The compiled-in atlas, loaded on the first call (once, even with
// concurrent callers) and only read afterwards.
const Atlas& Shapes();

// The compiled-in atlas text (generated, see tools/geoatlas).
extern const std::string_view kAtlasText;

}  // namespace veltra::geo
