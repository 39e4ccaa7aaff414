// The list-cursor step: the index each list key gives, at the edges and
// from a cursor left outside a list that shrank.
#include "ui/tui/kit/cursor.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace veltra::tui {
namespace {

TEST(CursorTest, StepCursor) {
  constexpr listKeys kAll{.edges = true, .pages = true};
  struct Case {
    const char* key;
    int c, n, page;
    listKeys keys;
    std::optional<int> to;  // nullopt: the list does not answer the key
    bool atTop;
  };
  const Case cases[] = {
      {"up", 3, 5, 0, {}, 2, false},
      {"k", 1, 5, 0, {}, 0, false},
      {"up", 0, 5, 0, {}, 0, true},
      {"k", 0, 0, 0, {}, 0, true},
      {"up", -2, 5, 0, {}, -2, true},
      // Past the end of a list that shrank: up moves by one from there,
      // down stays where it is.
      {"up", 5, 5, 0, {}, 4, false},
      {"down", 7, 3, 0, {}, 7, false},
      {"down", 2, 5, 0, {}, 3, false},
      {"j", 4, 5, 0, {}, 4, false},
      {"down", 0, 0, 0, {}, 0, false},
      {"down", -1, 5, 0, {}, 0, false},
      {"home", 4, 5, 0, kAll, 0, false},
      {"g", 4, 5, 0, kAll, 0, false},
      {"end", 1, 5, 0, kAll, 4, false},
      {"G", 1, 0, 0, kAll, 0, false},
      // Pages move by the rows shown and are not clamped.
      {"pgdown", 3, 5, 10, kAll, 13, false},
      {"pgup", 3, 5, 10, kAll, -7, false},
      // Keys a list has not asked for, and keys no list answers.
      {"home", 4, 5, 0, {}, std::nullopt, false},
      {"G", 1, 5, 0, {.pages = true}, std::nullopt, false},
      {"pgdown", 3, 5, 10, {.edges = true}, std::nullopt, false},
      {"enter", 3, 5, 0, kAll, std::nullopt, false},
      {"K", 3, 5, 0, kAll, std::nullopt, false},
      {"", 3, 5, 0, kAll, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.c) + " of " + std::to_string(c.n));
    const auto st = stepCursor(c.key, c.c, c.n, c.page, c.keys);
    ASSERT_EQ(st.has_value(), c.to.has_value());
    if (!st) continue;
    EXPECT_EQ(st->to, *c.to);
    EXPECT_EQ(st->atTop, c.atTop);
  }
}

TEST(CursorTest, ClampIndex) {
  struct Case {
    int c, n, want;
  };
  for (const Case& c :
       {Case{2, 5, 2}, Case{5, 5, 4}, Case{9, 5, 4}, Case{-1, 5, 0}, Case{0, 0, 0}, Case{3, 0, 0}, Case{-3, 0, 0}}) {
    EXPECT_EQ(clampIndex(c.c, c.n), c.want) << c.c << " of " << c.n;
  }
}

}  // namespace
}  // namespace veltra::tui
