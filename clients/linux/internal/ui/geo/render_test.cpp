#include "ui/geo/render.h"

#include <gtest/gtest.h>

namespace veltra::geo {
namespace {

using Lines = std::vector<std::string>;

// A shape from a box in degrees and rings in the atlas's 0..65535 units.
Shape Box(double min_x, double min_y, double max_x, double max_y, std::vector<std::vector<uint16_t>> rings) {
  return Shape{
      .name = "fixture", .min_x = min_x, .min_y = min_y, .max_x = max_x, .max_y = max_y, .rings = std::move(rings)};
}

// The whole box, counter-clockwise from the south-west corner.
const std::vector<uint16_t> kFull = {0, 0, 65535, 0, 65535, 65535, 0, 65535};

// The raster of a shape is given as expected Braille; boxes on the equator
// keep the projection's cosine at exactly 1, so every dot can be worked
// out by hand.
TEST(RenderTest, SquareIsCentredAndFilledToTheCrossingsCeiling) {
  // 8 x 4 dots: the square is 3 dots wide from x 2.5 to 5.5 and fills
  // dots 2..6 of the rows crossed (floor of the left crossing to the
  // ceiling of the right); the bottom row is only the stroke, 2..5.
  EXPECT_EQ(Render(Box(0, -0.5, 1, 0.5, {kFull}), 4, 1), (Lines{"⠀⣿⣿⠇"}));
  EXPECT_EQ(Render(Box(0, -0.5, 1, 0.5, {kFull}), 2, 1), (Lines{"⣿⣿"}));
}

TEST(RenderTest, HoleStaysClearInsideTheFillButKeepsItsOutline) {
  // The inner ring runs from a fifth to four fifths of the box: dots 4..8
  // of rows 3..8 stay clear; its stroke lies on the filled rim.
  const std::vector<uint16_t> hole = {13107, 13107, 52428, 13107, 52428, 52428, 13107, 52428};
  const Lines want = {
      "⣿⣿⠿⠿⢿⣿",
      "⣿⣿⠀⠀⢸⣿",
      "⣿⣿⣶⣶⣾⣿",
  };
  EXPECT_EQ(Render(Box(0, -0.5, 1, 0.5, {kFull, hole}), 6, 3), want);
}

TEST(RenderTest, WideShapeFillsTheWidthAndIsCentredVertically) {
  // 4 x 1 degrees into 8 x 8 dots: two full rows, 3 and 4.
  EXPECT_EQ(Render(Box(10, -0.5, 14, 0.5, {kFull}), 4, 2), (Lines{"⣀⣀⣀⣀", "⠉⠉⠉⠉"}));
}

TEST(RenderTest, TallShapeFillsTheHeightAndIsCentredHorizontally) {
  // 1 x 4 degrees into 8 x 4 dots: x 3.625..4.375, dots 3..5 filled and
  // the bottom stroke on 3 and 4.
  EXPECT_EQ(Render(Box(0, -2, 1, 2, {kFull}), 4, 1), (Lines{"⠀⢸⡿⠀"}));
}

TEST(RenderTest, LongitudesShrinkWithTheMiddleLatitude) {
  // At 60 degrees north a degree of longitude is half a degree of
  // latitude: a 2 x 1 degree box is drawn square.
  const Lines square = Render(Box(0, -0.5, 1, 0.5, {kFull}), 4, 2);
  EXPECT_EQ(Render(Box(0, 59.5, 2, 60.5, {kFull}), 4, 2), square);
}

TEST(RenderTest, EveryLineHasTheAskedWidth) {
  const Lines empty = Render(Box(0, 0, 1, 1, {{}}), 3, 2);
  EXPECT_EQ(empty, (Lines{"⠀⠀⠀", "⠀⠀⠀"}));
  // A degenerate box (a single point) still draws one dot, in the middle.
  const Lines dot = Render(Box(5, 5, 5, 5, {{0, 0}}), 1, 1);
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_NE(dot[0], "⠀");
}

}  // namespace
}  // namespace veltra::geo
