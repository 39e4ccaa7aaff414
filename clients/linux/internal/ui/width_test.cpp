#include "ui/width.h"

#include <string>

#include <gtest/gtest.h>

namespace veltra::ui {
namespace {

const std::string kRed = "\033[31m";
const std::string kOff = "\033[0m";

TEST(WidthTest, VisibleWidthCountsCodePointsOutsideSGR) {
  struct Case {
    std::string s;
    int want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {kRed + "ab" + kOff, 2},
      {"\033[1m\033[38;2;9;107;222mVeltra\033[0m", 6},
      {"h\xC3\xA9llo", 5},              // é is one
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},  // wide characters count one each
      {"e\xCC\x81", 2},                 // a combining mark counts too
      {"\033[2K", 4},                   // not SGR: visible
      {"\033[", 2},                     // unfinished
      {"\xFF\xFE", 2},                  // invalid bytes count one each
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleWidth(c.s), c.want) << c.s;
  EXPECT_EQ(StripANSI(kRed + "a\033[2Kb" + kOff), "a\033[2Kb");
}

TEST(WidthTest, PadRightFillsOnlyVisibleColumns) {
  EXPECT_EQ(PadRight(kRed + "ab" + kOff, 5), kRed + "ab" + kOff + "   ");
  EXPECT_EQ(PadRight(kRed + "abc" + kOff, 3), kRed + "abc" + kOff);
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("\033[2K", 5), "\033[2K ");
}

TEST(WidthTest, Truncate) {
  struct Case {
    std::string s;
    int n;
    std::string want;
  } cases[] = {
      {"abcdef", 0, ""},
      {"abcdef", -1, ""},
      {"abc", 3, "abc"},
      {kRed + "abc", 5, kRed + "abc"},  // not cut: no reset added
      {"abcdef", 3, "abc"},
      {kRed + "abcdef", 3, kRed + "abc" + kOff},
      {"abc" + kOff + "def", 3, "abc" + kOff},
      {kRed + "abc" + kOff + "def", 3, kRed + "abc" + kOff},
      {"ab" + kRed + "cd", 2, "ab" + kRed + kOff},  // sequences right after the cut are kept
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"a\xFF"
       "bcd",
       2, "a\xEF\xBF\xBD"},
      {"\033[2Kabc", 3, "\033[2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truncate(c.s, c.n), c.want) << c.s << " to " << c.n;
}

}  // namespace
}  // namespace veltra::ui
