// The table of small country icons with the countries' display names
// (generated, see tools/geoatlas).
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace veltra::geo {

struct IconEntry {
  std::string_view code;  // upper case; the table is sorted by it
  std::string_view name;
  std::array<std::string_view, 3> rows;  // six Braille cells each
};

extern const std::span<const IconEntry> kIcons;

// The entry for an upper-case code, or null.
const IconEntry* FindIcon(std::string_view code);

}  // namespace veltra::geo
