/*
 * Checks colour detection, palette loading and formatting by comparing exact escape sequences.
 * Detection runs on made-up environments, so the variables of the machine running the tests play
 * no part. The other tests change the process-wide roles and switch, or read them, which is why
 * they share a fixture that puts both back.
 */
#include "ui/color.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ui/env_testing.h"

namespace veltra::ui {
namespace {

using testing::EnvOf;

// Restores the process-wide switch and roles after each test.
class ColorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // These are the values the variables start with, so a test finds the same state in whatever
    // order the tests run.
    SetColorEnabled(true);
    SetColorProfile(kProfileTrueColor);
  }
};

TEST_F(ColorTest, ProfileFromEnvironment) {
  struct Case {
    std::string colorterm, term;
    int want;
  } cases[] = {
      {"truecolor", "", kProfileTrueColor},
      {"TrueColor", "xterm", kProfileTrueColor},
      {"24BIT", "", kProfileTrueColor},
      {"truecolour", "xterm", kProfile16},  // whole value only
      {"truecolour", "screen-256color", kProfile256},
      {"", "xterm-direct", kProfileTrueColor},
      {"", "XTERM-TRUECOLOR", kProfileTrueColor},
      {"", "screen-256color", kProfile256},
      {"", "xterm", kProfile16},
      {"", "linux", kProfile16},
      {"", "", kProfile16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectColorProfile(EnvOf({{"COLORTERM", c.colorterm}, {"TERM", c.term}})), c.want)
        << "COLORTERM=" << c.colorterm << " TERM=" << c.term;
  }
}

TEST_F(ColorTest, PalettesFillTheRolesInOrder) {
  struct Case {
    int profile;
    const char* brand;
    const char* muted;
    const char* dim;
    const char* faint;
    const char* strong;
  } cases[] = {
      {kProfileTrueColor, "\033[38;2;9;107;222m", "\033[38;2;148;163;184m", "\033[38;2;100;116;139m",
       "\033[38;2;50;56;62m", "\033[38;2;255;255;255m"},
      {kProfile256, "\033[38;5;33m", "\033[38;5;145m", "\033[38;5;102m", "\033[38;5;238m", "\033[38;5;231m"},
      {kProfile16, "\033[94m", "\033[37m", "\033[90m", "\033[90m", "\033[97m"},
      {7, "\033[38;2;9;107;222m", "\033[38;2;148;163;184m", "\033[38;2;100;116;139m", "\033[38;2;50;56;62m",
       "\033[38;2;255;255;255m"},
  };
  // The rows run in order, and 7 follows the 16-colour row. It therefore shows that an unknown
  // profile loads true colour, not that it leaves the roles as they were.
  for (const auto& c : cases) {
    SetColorProfile(c.profile);
    EXPECT_EQ(Brand, c.brand) << c.profile;
    EXPECT_EQ(Muted, c.muted) << c.profile;
    EXPECT_EQ(Dim, c.dim) << c.profile;
    EXPECT_EQ(Faint, c.faint) << c.profile;
    EXPECT_EQ(Strong, c.strong) << c.profile;
  }
  SetColorProfile(kProfile16);
  // The table has no columns for these four roles; joining them checks all four, and their order,
  // in one comparison.
  EXPECT_EQ(std::string(Success) + std::string(Accent) + std::string(Warning) + std::string(Danger),
            "\033[92m\033[95m\033[93m\033[91m");
  SetColorProfile(kProfile256);
  EXPECT_EQ(std::string(Success) + std::string(Accent) + std::string(Warning) + std::string(Danger),
            "\033[38;5;43m\033[38;5;99m\033[38;5;214m\033[38;5;203m");
}

TEST_F(ColorTest, FormattingWithColourOnAndOff) {
  SetColorProfile(kProfile16);
  EXPECT_EQ(Colored(Danger, "x"), "\033[91mx\033[0m");
  EXPECT_EQ(Bold("x"), "\033[1mx\033[0m");
  // BoldColored and ColoredBold differ only in which sequence comes first, and the exact strings
  // pin that order.
  EXPECT_EQ(BoldColored(Brand, "x"), "\033[1m\033[94mx\033[0m");
  EXPECT_EQ(ColoredBold(Strong, "x"), "\033[97m\033[1mx\033[0m");
  EXPECT_EQ(FormatHeader("H"), "\033[1m\033[94mH\033[0m");
  EXPECT_EQ(FormatLabel("L"), "\033[90mL\033[0m");
  EXPECT_EQ(FormatValue("V"), "\033[97m\033[1mV\033[0m");
  EXPECT_EQ(FormatBadge("PQ"), "\033[95m[PQ]\033[0m");
  EXPECT_EQ(Separator(3), "\033[90m---\033[0m");

  // The switch does not touch the roles: they still hold the 16-colour sequences, which the
  // LoadColor check at the end relies on.
  SetColorEnabled(false);
  EXPECT_EQ(Colored(Danger, "x"), "x");
  EXPECT_EQ(Bold("x"), "x");
  EXPECT_EQ(BoldColored(Brand, "x"), "x");
  EXPECT_EQ(ColoredBold(Strong, "x"), "x");
  EXPECT_EQ(FormatHeader("H"), "H");
  EXPECT_EQ(FormatValue("V"), "V");
  EXPECT_EQ(FormatBadge("PQ"), "[PQ]");
  EXPECT_EQ(Separator(36), std::string(36, '-'));
  // The load colour is a bare sequence for Colored, whatever the switch.
  EXPECT_EQ(LoadColor(0.9), "\033[91m");
}

TEST_F(ColorTest, LoadColorBoundaries) {
  // The values sit on both sides of each bound, and comparing with the role variables keeps the
  // test independent of the palette loaded.
  EXPECT_EQ(LoadColor(0.49), Success);
  EXPECT_EQ(LoadColor(0.5), Warning);
  EXPECT_EQ(LoadColor(0.79), Warning);
  EXPECT_EQ(LoadColor(0.8), Danger);
}

}  // namespace
}  // namespace veltra::ui
