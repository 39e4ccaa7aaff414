#include "platform/cells/width.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cells/utf8.h"

namespace veltra::platform::cells {
namespace {

const std::string kRed = "\033[31m";
const std::string kOff = "\033[0m";
const std::string kBad = "\xEF\xBF\xBD";

TEST(CellsTest, Width) {
  struct Case {
    std::string s;
    int want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {kRed + "ab" + kOff, 2},
      {"\033[1m\033[38;2;9;107;222mVeltra\033[0m", 6},
      {"h\xC3\xA9llo", 5},                      // é is one
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},          // wide characters count two
      {"e\xCC\x81", 1},                         // a combining mark takes no cell
      {"\xE2\x80\xA2\xC2\xB7\xE2\x94\x80", 3},  // ambiguous ones count one: • · ─
      {"\U0001F600", 2},
      {"\033[2K", 0},                     // every escape is invisible, not only SGR
      {"\033]8;;http://x\033\\link", 4},  // a string sequence up to its terminator
      {"\033]11;?\a!", 1},
      {"\033[", 0},  // unfinished
      {"\033", 0},
      {"a\tb", 10},             // a tab counts as far as it can go
      {"a\rb\x7f\xC2\x85", 2},  // other controls print nothing
      {"\xFF\xFE", 2},          // invalid bytes show as one replacement each
  };
  for (const auto& c : cases) EXPECT_EQ(Width(c.s), c.want) << c.s;
  EXPECT_EQ(StripEscapes(kRed + "a\033[2Kb\033]0;t\a" + kOff), "ab");
}

TEST(CellsTest, Cut) {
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
      {"ab" + kRed + "cd", 2, "ab" + kRed + kOff},  // escapes after the cut are kept
      {kRed + "ab" + kOff + "\033[1mcd" + kOff, 1, kRed + "a" + kOff + "\033[1m" + kOff},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"a\xFF"
       "bcd",
       2, "a" + kBad},
      {"\033[2Kabc", 3, "\033[2Kabc"},
      {"\033[2Kabcd", 3, "\033[2Kabc"},
      {"日本語", 5, "日本"},  // the straddling wide character is dropped
      {"日本語", 6, "日本語"},
      {"a日本", 2, "a"},
      {"e\xCC\x81tude", 2, "e\xCC\x81t"},  // a mark stays with its letter
      {"ab\xCC\x81", 2, "ab\xCC\x81"},
      {"abc\xCC\x81", 2, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cut(c.s, c.n), c.want) << c.s << " to " << c.n;
  for (int n = 0; n < 12; ++n) EXPECT_LE(Width(Cut("x日\tb\xCC\x81本y\xFF", n)), std::max(n, 0));
}

TEST(CellsTest, PadFillsOnlyVisibleCells) {
  EXPECT_EQ(Pad(kRed + "ab" + kOff, 5), kRed + "ab" + kOff + "   ");
  EXPECT_EQ(Pad(kRed + "abc" + kOff, 3), kRed + "abc" + kOff);
  EXPECT_EQ(Pad("abcdef", 3), "abcdef");
  EXPECT_EQ(Pad("日本", 5), "日本 ");
}

TEST(CellsTest, Utf8RoundTripAndInvalidBytes) {
  const std::u32string runes = {U'a', U'é', U'日', U'\U0001F600'};
  EXPECT_EQ(DecodeRunes(EncodeRunes(runes)), runes);
  // Overlong, surrogate, past U+10FFFF and truncated forms are all invalid.
  for (std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97"}) {
    char32_t cp = 0;
    EXPECT_EQ(DecodeRune(bad, 0, cp), 0u) << bad;
    EXPECT_EQ(DecodeRunes(bad), std::u32string(bad.size(), kReplacementRune));
  }
}

TEST(CellsTest, CaseByCharacterKeepsInvalidBytes) {
  EXPECT_EQ(Upper("côte d'ivoire"), "CÔTE D'IVOIRE");
  EXPECT_EQ(Lower("Écoute FireFox"), "écoute firefox");
  EXPECT_EQ(Lower("CAF\xC3\x89\xFF"), "caf\xC3\xA9\xFF");
  EXPECT_EQ(Upper("\xE6\x97x"), "\xE6\x97X") << "a cut sequence stays as it is";
}

}  // namespace
}  // namespace veltra::platform::cells
