// Rasterising one atlas shape into lines of Braille characters (two by
// four dots per character cell).
#pragma once

#include <string>
#include <vector>

#include "ui/geo/atlas.h"

namespace veltra::geo {

// The shape drawn into `cols` x `rows` cells: projected equirectangularly
// around its middle latitude, scaled to fit, centred and north up, filled
// by the even-odd rule over all its rings and stroked along every edge.
// Each of the `rows` lines has exactly `cols` characters (U+2800 for an
// empty cell). Sizes must be positive.
std::vector<std::string> Render(const Shape& shape, int cols, int rows);

}  // namespace veltra::geo
