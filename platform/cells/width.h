// Terminal cells: how wide a line of text is on screen, and cutting and
// padding it by cells without breaking its escape sequences. The console
// toolkit and the full-screen UI both measure with these, so a line is the
// same width wherever it is laid out.
//
//   int w = cells::Width("\033[1m日本\033[0m ok");  // 7
//   std::string s = cells::Cut(line, 20);            // at most 20 cells, styles closed
//   std::string p = cells::Pad(s, 20);               // blanks up to 20 cells
//
// How cells are counted: an escape sequence (CSI, OSC and the other string
// forms, two-byte ESC forms) takes none; a wide character two; a combining
// mark or other zero-width character none; an ambiguous-width character
// one; a tab eight (the furthest it can advance, so a cut by cells never
// overruns a row); any other control character none; a byte that is not
// valid UTF-8 one (the terminal shows U+FFFD). Each function takes one
// line: a line break is a control character like any other, so split
// first. Text from outside goes through Sanitize (sanitize.h) before it is
// measured.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltra::platform::cells {

// Cells of one code point (as above).
int RuneCells(char32_t cp);

// Cells of one line.
int Width(std::string_view line);

// The line cut to at most n cells, no mark added. Every escape sequence is
// kept, also those after the cut, so the styles end as they would have; a
// style left open by the cut is closed with a reset. A wide character that
// would straddle the cut is dropped. Invalid UTF-8 in the kept part becomes
// U+FFFD. A line that already fits is returned unchanged; n below 1 gives
// the empty text.
std::string Cut(std::string_view line, int n);

// The line followed by blanks up to n cells; never cut.
std::string Pad(std::string_view line, int n);

// Length of the escape sequence that starts at s[pos], or 0 when s[pos] is
// not ESC. An unfinished sequence runs to the end of the text.
size_t EscapeLength(std::string_view s, size_t pos);

// Length of the SGR sequence (ESC "[" digits, ";" and ":" then "m") that
// starts at s[pos], or 0 when none starts there.
size_t SgrLength(std::string_view s, size_t pos);

// True for the SGR sequences that switch every attribute off.
bool IsReset(std::string_view sgr);

// The text without its escape sequences.
std::string StripEscapes(std::string_view s);

}  // namespace veltra::platform::cells
