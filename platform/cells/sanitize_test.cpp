/*
 * Runs Sanitize over a table of inputs in its default line mode, then once with Lines::kKeep.
 */
#include "platform/cells/sanitize.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cells/width.h"

namespace veltra::platform::cells {
namespace {

TEST(SanitizeTest, DropsControlsKeepsText) {
  struct Case {
    // A std::string can hold the NUL of the bell case, which is added with std::string(1, '\0')
    // because a plain literal would end there.
    std::string in;
    std::string want;
  } cases[] = {
      {"Zürich 日本", "Zürich 日本"},
      {"a\tb", "a b"},
      {"red\033[31m text\033[0m", "red[31m text[0m"},  // ESC gone, so nothing is obeyed
      {"up\033[5A\rover", "up[5Aover"},
      {"bell\a del\x7f nul" + std::string(1, '\0') + "!", "bell del nul!"},
      {"c1 \xC2\x9B"
       "31m and \xC2\x85",
       "c1 31m and "},  // C1 as characters
      {"raw \x9B"
       "31m \x85 \x80",
       "raw 31m  "},  // C1 as 8-bit bytes
      {"bad \xFF\xC3", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two\nlines\r\n", "twolines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.want) << c.in;
    EXPECT_EQ(Width(Sanitize(c.in)), Width(StripEscapes(Sanitize(c.in))));
  }
  // The \r goes even under kKeep, so CRLF ends up as a bare \n.
  EXPECT_EQ(Sanitize("one\r\ntwo\n\033[2J", Lines::kKeep), "one\ntwo\n[2J");
}

}  // namespace
}  // namespace veltra::platform::cells
