// Wrapping a styled line: no character lost, no piece wider than asked,
// and the style that was open at a break carried to the next piece.
#include "ui/tui/kit/wrap.h"

#include <gtest/gtest.h>

#include "platform/cells/width.h"

namespace veltra::tui {
namespace {

namespace cells = platform::cells;

std::string joinedPlain(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += (out.empty() ? "" : " ") + cells::StripEscapes(p);
  return out;
}

TEST(WrapLine, BreaksAtBlanksAndKeepsEveryCharacter) {
  const std::string plain = "One line: abandon ability able about above absent absorb abstract absurd abuse";
  const auto pieces = wrapLine(plain, 20);
  ASSERT_GT(pieces.size(), 1u);
  for (const auto& p : pieces) EXPECT_LE(cells::Width(p), 20) << p;
  EXPECT_EQ(joinedPlain(pieces), plain);
  EXPECT_EQ(pieces[0], "One line: abandon");

  EXPECT_EQ(wrapLine("fits", 20), std::vector<std::string>{"fits"});
  EXPECT_EQ(wrapLine("no width", 0), std::vector<std::string>{"no width"});
  // A word wider than the line is broken inside, not cut.
  const auto url = wrapLine("open https://example.test/a/very/long/path/indeed", 16);
  for (const auto& p : url) EXPECT_LE(cells::Width(p), 16) << p;
  std::string all;
  for (const auto& p : url) all += p;
  EXPECT_EQ(all, "openhttps://example.test/a/very/long/path/indeed");
}

TEST(WrapLine, CarriesTheOpenStyleAcrossABreak) {
  const std::string dim = "\x1b[2m", reset = "\x1b[0m";
  const std::string line = "\x1b[1mOne line:" + reset + " " + dim + "alpha beta gamma delta" + reset;
  const auto pieces = wrapLine(line, 12);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "\x1b[1mOne line:" + reset);
  EXPECT_EQ(pieces[1], dim + "alpha beta" + reset);
  EXPECT_EQ(pieces[2], dim + "gamma delta" + reset);
}

}  // namespace
}  // namespace veltra::tui
