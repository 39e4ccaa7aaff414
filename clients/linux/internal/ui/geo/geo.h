// Countries in text: large Braille outlines drawn from the compiled-in
// atlas at any size, small three-line icons with the countries' display
// names, and an ASCII box for terminals without Unicode. Codes are
// ISO 3166-1 alpha-2 in any letter case, plus CYN (N. Cyprus), KAS
// (Siachen Glacier) and SOL (Somaliland), which have icons but no outline.
// Every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::geo {

// The country's outline as `rows` lines of `cols` Braille characters,
// sizes capped at 400; nothing when a size is 0 or less or the atlas has
// no shape for the code. Results are cached per code and size (the cache
// is emptied once it passes 64 entries).
std::vector<std::string> Outline(std::string_view code, int cols, int rows);

// The display name ("United Kingdom", "Dem. Rep. Congo"); the upper-cased
// code itself when the table has no entry.
std::string Name(std::string_view code);

// Three lines of six Braille cells; ASCIIIcon for a code without an entry.
std::vector<std::string> Icon(std::string_view code);

// "+----+", "| DE |", "+----+"; a code that is not two bytes long shows
// "--" in the box.
std::vector<std::string> ASCIIIcon(std::string_view code);

}  // namespace veltra::geo
