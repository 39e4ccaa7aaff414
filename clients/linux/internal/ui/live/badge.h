// The product's mark in Braille and the badge that sets a few text lines
// beside it (usage title, version banner, connected banner).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/caps.h"

namespace veltra::live {

// The mark's pictures: 7 lines of 14 Braille cells and 5 lines of 10,
// uncoloured. Every cell is one code point of the Braille block.
const std::vector<std::string>& LargeArt();
const std::vector<std::string>& SmallArt();

// Packs a picture of dots ('#' set, anything else clear; 2 x 4 dots per
// cell) into lines of Braille characters.
std::vector<std::string> EncodeBraille(std::span<const std::string_view> dots);

// The art lines in Brand, or nothing unless `caps` is interactive and
// shows Unicode.
std::vector<std::string> ArtFor(const std::vector<std::string>& art, const ui::Caps& caps);
// ArtFor of the large and the small picture for the current terminal.
std::vector<std::string> Banner();
std::vector<std::string> Mark();

// The art and the text side by side, the text centred vertically three
// columns right of the art; without art, the text indented by two.
std::vector<std::string> Badge(const std::vector<std::string>& art, const std::vector<std::string>& text);

}  // namespace veltra::live
