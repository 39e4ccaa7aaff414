// Measuring and cutting console text. SGR sequences (ESC "[" digits and
// semicolons "m") are invisible; every other code point, escape sequences
// of other shapes included, counts as one column. Wide and combining
// characters are deliberately not special: the console layouts are built
// for code-point counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltra::ui {

// Length of the SGR sequence starting at s[pos], or 0 when none starts there.
size_t SGRLengthAt(std::string_view s, size_t pos);

std::string StripANSI(std::string_view s);
// Code points left after StripANSI; a byte that is not valid UTF-8 counts
// as one.
int VisibleWidth(std::string_view s);
// Pads with spaces up to `width` visible columns; never cuts.
std::string PadRight(std::string_view s, int width);
// Cuts to n visible code points, keeping every SGR sequence met on the way
// (also those directly after the n-th code point) and closing a style left
// open with a reset. Invalid UTF-8 in the kept part becomes U+FFFD.
std::string Truncate(std::string_view s, int n);

}  // namespace veltra::ui
