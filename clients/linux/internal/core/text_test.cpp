/*
 * Table tests that pin the exact output of the text helpers, since the expected strings are
 * compared whole. Most tests walk a local array of cases through one function. The RFC 3339 cases
 * run in both directions: an instant is formatted, then the same text is parsed back and must give
 * that instant. The tests share no state, so they can run in any order.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesLikeTheQuotedVerb) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"wg0", R"("wg0")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe4\xb8\x96", "\"caf\xc3\xa9 \xe4\xb8\x96\""},  // printable Unicode kept
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // emoji kept
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"},                               // invalid and truncated UTF-8
      {"\xc0\xaf", R"("\xc0\xaf")"},                    // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // surrogate
      {"\xc2\x85", R"("\u0085")"},                      // C1 control
      {"\xc2\xa0|\xe2\x80\x8b", R"("\u00a0|\u200b")"},  // no-break space, zero width space
      {"\xe2\x80\xa8", R"("\u2028")"},                  // line separator
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},          // language tag
      {"\xee\x80\x80", R"("\ue000")"},                  // private use
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(FormatDuration, MatchesTheDurationTexts) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // Hours never roll over into days, as 100h shows. INT64_MIN is the edge case: its magnitude,
  // 9223372036854775808, does not fit in int64_t, so plain negation would overflow.
  const Case cases[] = {
      {0s, "0s"},
      {30s, "30s"},
      {1500ms, "1.5s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3s, "1h2m3s"},
      {250ms, "250ms"},
      {1500ns, "1.5\xc2\xb5s"},
      {1ns, "1ns"},
      {-90s, "-1m30s"},
      {100h + 1ns, "100h0m0.000000001s"},
      {std::chrono::nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

// File type bits such as S_IFREG are dropped, while the sticky bit takes the place of the leading
// zero.
TEST(FormatMode, FourOctalDigits) {
  EXPECT_EQ(FormatMode(0600), "0600");
  EXPECT_EQ(FormatMode(0755), "0755");
  EXPECT_EQ(FormatMode(S_IFREG | 0644), "0644");
  EXPECT_EQ(FormatMode(01777), "1777");
}

TEST(RFC3339, FormatsAndParsesBackTheSameInstant) {
  struct Case {
    int64_t unix_ns;
    int offset_sec;
    std::string text;
  };
  // The digit separator splits seconds from nanoseconds. Before the epoch the fraction counts
  // backwards: -1.5 s is 23:59:58.5 of the previous day.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1797365095'120000000, 3600, "2026-12-15T21:04:55.12+01:00"},
      {1797365095'000000001, -(5 * 3600 + 30 * 60), "2026-12-15T14:34:55.000000001-05:30"},
      {-1'500000000, 0, "1969-12-31T23:59:58.5Z"},
      {951782400'000000000, 0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SystemTime t{std::chrono::duration_cast<SystemTime::duration>(std::chrono::nanoseconds(c.unix_ns))};
    EXPECT_EQ(FormatRFC3339(t, std::chrono::seconds(c.offset_sec)), c.text);
    auto p = ParseRFC3339(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().Message();
    ASSERT_TRUE(p->has_value());
    // Two layers are unwrapped: the Result, then the optional that is absent only for the zero
    // time.
    EXPECT_EQ(**p, t) << c.text;
  }
}

TEST(RFC3339, ZeroTimeAndMalformedInput) {
  EXPECT_EQ(FormatRFC3339Zero(), "0001-01-01T00:00:00Z");
  auto zero = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->has_value());
  // The last entry is well formed but out of range: a signed 64-bit count of nanoseconds from 1970
  // ends in the year 2262.
  for (std::string bad :
       {"", "2026-12-15", "2026-12-15T20:04:55", "2026-12-15 20:04:55Z", "2026-02-30T00:00:00Z", "2026-12-15T24:00:00Z",
        "2026-12-15T20:04:55.Z", "2026-12-15T20:04:55+0100", "2026-12-15T20:04:55Zjunk", "9999-12-31T23:59:59Z"}) {
    auto r = ParseRFC3339(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Message().starts_with("parsing time " + Quote(bad) + ": ")) << r.error().Message();
  }
}

TEST(TrimSpace, BothEnds) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimSpace(" \n "), "");
}

// Only the 26 ASCII letters change: the bytes of UTF-8 text stay as they
// are, whatever the locale would make of them.
TEST(AsciiCase, OnlyAsciiLettersChange) {
  // The characters @ [ ` { sit directly outside the two letter ranges, so a bound that is off by
  // one would change them.
  EXPECT_EQ(AsciiLower("AZaz09-@[`{ \xc3\x84 \xc4\xb0"), "azaz09-@[`{ \xc3\x84 \xc4\xb0");
  EXPECT_EQ(AsciiUpper("AZaz09-@[`{ \xc3\xa4 \xc4\xb1"), "AZAZ09-@[`{ \xc3\xa4 \xc4\xb1");
}

}  // namespace
}  // namespace veltra::core
