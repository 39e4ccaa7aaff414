/*
 * Checks the layout functions against exact strings. Escapes and double-width characters appear in
 * the inputs, so counting bytes in place of cells would give different results. The Center and
 * Wrap tests walk tables of cases and print the failing input.
 */
#include "platform/style/layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"

namespace veltra::platform::style {
namespace {

const std::string kRed = "\033[31m";
const std::string kOff = "\033[0m";

TEST(LayoutTest, WidthIsTheWidestLine) {
  EXPECT_EQ(Width(""), 0);
  // Three characters of two cells each make 6, and the escapes around "ab" add nothing.
  EXPECT_EQ(Width(kRed + "ab" + kOff + "\n日本語\nx"), 6);
  EXPECT_EQ(Height("a\nb\n"), 3);
  // 日 fills 2 of the 3 cells and the next character would need 4, so the cut stops at 2.
  EXPECT_EQ(Truncate(kRed + "abcdef" + kOff + "\n日本語", 3), kRed + "abc" + kOff + "\n日");
  EXPECT_EQ(PadRight("a\n日", 3), "a  \n日 ");
}

TEST(LayoutTest, Center) {
  struct Case {
    std::string line;
    int w;
    std::string want;
  } cases[] = {
      {"ab", 6, "  ab  "},
      {"ab", 5, " ab  "},  // the odd blank goes right
      {"abc", 3, "abc"},
      {"abcd", 3, "abcd"},  // wider lines are left alone
      {kRed + "日" + kOff, 5, " " + kRed + "日" + kOff + "  "},
      {"", 2, "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(Center(c.line, c.w), c.want) << c.line << " in " << c.w;
}

TEST(LayoutTest, JoinHorizontalTopAligned) {
  // The last row is "x", three blanks of padding and one blank for the line the second block
  // lacks.
  EXPECT_EQ(JoinHorizontal({"ab\nabcd\nx", kRed + "1" + kOff + "\n2"}), "ab  " + kRed + "1" + kOff + "\nabcd2\nx    ");
  EXPECT_EQ(JoinHorizontal({"a", "b\nc"}), "ab\n c");
  EXPECT_EQ(JoinHorizontal({}), "");
}

// In the last case the reset is dropped together with the blank before it; the break closes the
// red itself, and "plain" opens with no style.
TEST(LayoutTest, Wrap) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string line;
    int w;
    Lines want;
  } cases[] = {
      {"short", 10, {"short"}},
      {"the quick brown fox", 10, {"the quick", "brown fox"}},
      {"the quick  brown", 9, {"the quick", "brown"}},  // blanks at the break go
      {"  indented text here", 10, {"  indented", "text here"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // a long word is broken by cells
      {"ab 日本語です", 5, {"ab", "日本", "語で", "す"}},
      {"one two", 0, {"one two"}},
      // A style carries over the break and each line is closed.
      {kRed + "red words here" + kOff + " plain", 10, {kRed + "red words" + kOff, kRed + "here" + kOff + " plain"}},
      {kRed + "red " + kOff + "plain", 5, {kRed + "red" + kOff, "plain"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wrap(c.line, c.w), c.want) << c.line << " at " << c.w;
    // Width 0 leaves the line whole, so it has no bound to check.
    if (c.w > 0) {
      for (const auto& l : Wrap(c.line, c.w)) EXPECT_LE(cells::Width(l), std::max(c.w, 5));
    }
  }
}

}  // namespace
}  // namespace veltra::platform::style
