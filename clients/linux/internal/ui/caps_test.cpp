/*
 * Exercises DetectFrom with made-up environments and probe results, so the outcome does not depend
 * on the terminal or the variables of the test run. One test covers interactivity and colour, one
 * the locale rules and one the size limits. Detect, the cache and the real probe are not touched
 * here.
 */
#include "ui/caps.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ui/env_testing.h"

namespace veltra::ui {
namespace {

using testing::EnvOf;

using Vars = std::map<std::string, std::string>;

const TermProbe kTty{true, 120, 40};
// A size of 0 by 0 stands for one that could not be read, as is usual for a pipe.
const TermProbe kPipe{false, 0, 0};

// Pins the order in which the colour settings override each other: NO_COLOR, then VELTRA_COLOR,
// then CLICOLOR_FORCE. Forcing colour does not make a pipe interactive, so the two flags are
// compared separately. "NEVER" and "Always" check that letter case is ignored.
TEST(CapsTest, InteractiveAndColour) {
  struct Case {
    const char* name;
    Vars env;
    TermProbe probe;
    bool interactive, color;
  } cases[] = {
      {"terminal", {{"TERM", "xterm"}}, kTty, true, true},
      {"no TERM", {}, kTty, false, false},
      {"dumb", {{"TERM", "dumb"}}, kTty, false, false},
      {"pipe", {{"TERM", "xterm"}}, kPipe, false, false},
      {"NO_COLOR set", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, kTty, true, false},
      {"NO_COLOR empty", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, kTty, true, true},
      {"never", {{"TERM", "xterm"}, {"VELTRA_COLOR", "NEVER"}}, kTty, true, false},
      {"always on a pipe", {{"VELTRA_COLOR", "Always"}}, kPipe, false, true},
      {"always on dumb", {{"TERM", "dumb"}, {"VELTRA_COLOR", "always"}}, kTty, false, true},
      {"other value", {{"TERM", "xterm"}, {"VELTRA_COLOR", "auto"}}, kTty, true, true},
      {"force beats never", {{"TERM", "xterm"}, {"VELTRA_COLOR", "never"}, {"CLICOLOR_FORCE", "1"}}, kTty, true, true},
      {"force beats NO_COLOR", {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "yes"}}, kPipe, false, true},
      {"force 0 does nothing", {{"CLICOLOR_FORCE", "0"}}, kPipe, false, false},
      {"force 0 keeps colour", {{"TERM", "xterm"}, {"CLICOLOR_FORCE", "0"}}, kTty, true, true},
  };
  for (const auto& c : cases) {
    Caps got = DetectFrom(EnvOf(c.env), c.probe);
    EXPECT_EQ(got.interactive, c.interactive) << c.name;
    EXPECT_EQ(got.color, c.color) << c.name;
  }
}

// The locale counts only on an interactive terminal other than the kernel console, and
// VELTRA_ASCII overrides it. An empty variable is skipped, but a set one ends the search whatever
// it says.
TEST(CapsTest, UnicodeFromLocale) {
  struct Case {
    const char* name;
    Vars env;
    TermProbe probe;
    bool unicode;
  } cases[] = {
      {"LANG utf-8", {{"TERM", "xterm"}, {"LANG", "en_US.UTF-8"}}, kTty, true},
      {"C.utf8", {{"TERM", "xterm"}, {"LC_CTYPE", "C.utf8"}}, kTty, true},
      {"no locale", {{"TERM", "xterm"}}, kTty, false},
      {"latin1", {{"TERM", "xterm"}, {"LANG", "de_DE.ISO-8859-1"}}, kTty, false},
      {"first non-empty wins", {{"TERM", "xterm"}, {"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, kTty, false},
      {"empty LC_ALL skipped", {{"TERM", "xterm"}, {"LC_ALL", ""}, {"LC_CTYPE", "en_GB.utf8"}}, kTty, true},
      {"kernel console", {{"TERM", "linux"}, {"LANG", "en_US.UTF-8"}}, kTty, false},
      {"pipe", {{"TERM", "xterm"}, {"LANG", "en_US.UTF-8"}}, kPipe, false},
      {"ascii forced", {{"TERM", "xterm"}, {"LANG", "en_US.UTF-8"}, {"VELTRA_ASCII", "1"}}, kTty, false},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectFrom(EnvOf(c.env), c.probe).unicode, c.unicode) << c.name;
}

// Width is held to 40..200, so 20 becomes 40 and 300 becomes 200, while height passes through
// unchanged. If either value is 0, both fall back to 80 by 24.
TEST(CapsTest, SizeIsClampedAndDefaulted) {
  struct Case {
    TermProbe probe;
    int width, height;
  } cases[] = {
      {{true, 120, 40}, 120, 40}, {{true, 20, 10}, 40, 10}, {{true, 300, 90}, 200, 90},  {{true, 0, 0}, 80, 24},
      {{true, 100, 0}, 80, 24},   {{false, 0, 0}, 80, 24},  {{false, 132, 50}, 132, 50},  // size is read even when not
                                                                                          // interactive
  };
  for (const auto& c : cases) {
    Caps got = DetectFrom(EnvOf({{"TERM", "xterm"}}), c.probe);
    EXPECT_EQ(got.width, c.width) << c.probe.width;
    EXPECT_EQ(got.height, c.height) << c.probe.height;
  }
}

}  // namespace
}  // namespace veltra::ui
