/*
 * Checks the panel in two ways. Most tests put it on a plain region, which starts no repaint
 * thread, and compare the lines that Frame returns; two draw on a recorded terminal and look at
 * the bytes written. Frozen clocks fix the blinking dot and the spinner, so frames can be compared
 * exactly. Colour is a process-wide switch that stays off unless a test turns it on.
 */
#include "ui/live/hud.h"

#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/live/recorder_testing.h"

namespace veltra::live {
namespace {

using testing::Pipe;
using testing::Recorder;
using testing::Terminal;
using Lines = std::vector<std::string>;

// 2026-12-16 00:00:01 UTC: an odd second, so a healthy dot is lit.
const std::chrono::system_clock::time_point kOddSecond{std::chrono::seconds(1797379201)};
const Spinner::Clock::time_point kStart{std::chrono::hours(1)};

// Each clock returns its captured value on every call, so a frame does not depend on when the test
// runs.
HUD::Clocks Frozen(std::chrono::system_clock::time_point wall = kOddSecond,
                   Spinner::Clock::time_point steady = kStart) {
  return {.wall = [wall] { return wall; }, .steady = [steady] { return steady; }};
}

// The country name and the upload rate are left empty on purpose: the first is then looked up by
// code, and the second shows as "0 B/s".
HUDModel Connected() {
  HUDModel m;
  m.country_code = "DE";
  m.city = "Frankfurt";
  m.latency = "23 ms";
  m.uptime = "01:02:03";
  m.rx_rate = "1.5 MB/s";
  m.rx_bps = 1572864;
  m.exit_ip = "203.0.113.7";
  m.tunnel_ip = "10.8.0.2";
  m.tags = {"[KS]", "[DNS]", "[PAD]", "[PQ]"};
  m.status = "protected";
  return m;
}

class HUDTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetColorEnabled(false); }
  // Tests that turn colour on would otherwise leave it on for whatever runs next.
  void TearDown() override { ui::SetColorEnabled(false); }

  // A panel for a terminal of the given width, drawn on a plain region
  // (no repaint thread), so Frame is the pure picture.
  std::unique_ptr<HUD> Panel(int width, bool unicode = true, HUD::Clocks clocks = Frozen()) {
    // The region and the panel get different capabilities: the region is plain, while width and
    // glyphs follow the terminal ones given to the panel.
    return NewHUD(NewRegion(out, Pipe()), Terminal(width, 30, unicode), std::move(clocks));
  }
  std::shared_ptr<Recorder> out = std::make_shared<Recorder>();
};

TEST_F(HUDTest, GoldenFramesAcrossWidths) {
  HUDModel m = Connected();
  m.city = "Frankfurt am Main (Hesse)";
  // 80 and 200 columns both get the widest box, 60 columns.
  const Lines wide = {
      "╭──────────────────────────────────────────────────────────╮",
      "│  ⠀⣤⣿⣶⣶⡄  GERMANY                                 23 ms   │",
      "│  ⠠⣿⣿⣿⡿⠇  Frankfurt am Main (Hesse)            01:02:03   │",
      "│  ⠀⢹⣿⣿⡿⠀  ● protected             [KS] [DNS] [PAD] [PQ]   │",
      "│                                                          │",
      "│   ▼ DOWN   1.5 MB/s     ▁▁▁▁▁▁▁▁▁▁▁█                     │",
      "│   ▲ UP     0 B/s        ▁▁▁▁▁▁▁▁▁▁▁▁                     │",
      "│                                                          │",
      "│   exit 203.0.113.7                     tunnel 10.8.0.2   │",
      "╰──────────────────────────────────────────────────────────╯",
  };
  // The inner width is 76 or 196 before clamping, and 58 after it in both cases.
  for (int width : {80, 200}) {
    auto hud = Panel(width);
    hud->Update(m);
    EXPECT_EQ(hud->Frame(), wide) << width;
  }

  // 40 columns: the narrowest box, 48 columns. The uptime no longer fits
  // beside the city and is dropped whole; the tags still fit, one blank
  // after the status.
  const Lines narrow = {
      "╭──────────────────────────────────────────────╮", "│  ⠀⣤⣿⣶⣶⡄  GERMANY                     23 ms   │",
      "│  ⠠⣿⣿⣿⡿⠇  Frankfurt am Main (Hesse)           │", "│  ⠀⢹⣿⣿⡿⠀  ● protected [KS] [DNS] [PAD] [PQ]   │",
      "│                                              │", "│   ▼ DOWN   1.5 MB/s     ▁▁▁▁▁▁▁▁▁▁▁█         │",
      "│   ▲ UP     0 B/s        ▁▁▁▁▁▁▁▁▁▁▁▁         │", "│                                              │",
      "│   exit 203.0.113.7         tunnel 10.8.0.2   │", "╰──────────────────────────────────────────────╯",
  };
  auto hud = Panel(40);
  hud->Update(m);
  EXPECT_EQ(hud->Frame(), narrow);

  // On the terminal the region cuts those lines at 39 columns.
  auto term = std::make_shared<Recorder>();
  // Unlike Panel, this gives the region terminal capabilities too, so the update really draws and
  // the cut can be seen in the recorder.
  HUD drawn(NewRegion(term, Terminal(40, 30, true)), Terminal(40, 30, true), Frozen());
  drawn.Update(m);
  std::string top = "╭";
  // The corner and 38 dashes make the 39 columns that are left of the 48-column border.
  for (int i = 0; i < 38; ++i) top += "─";
  // The check below follows the same count: border, indent, icon, gap and GERMANY take 1 + 2 + 6 +
  // 2 + 7 = 18 columns, so 21 blanks fill the row up to 39.
  EXPECT_NE(term->Last().find("\r\033[2K" + top + "\r\n"), std::string::npos);
  // The latency sat in columns 40 to 44: cut away.
  EXPECT_NE(term->Last().find("\r\033[2K│  ⠀⣤⣿⣶⣶⡄  GERMANY" + std::string(21, ' ') + "\r\n"), std::string::npos);
  drawn.Close();
}

TEST_F(HUDTest, ASCIITerminalGetsTheBoxAndIconInASCII) {
  HUDModel m = Connected();
  m.country_code = "ZZ";  // not in the table: the code itself is the name
  // An empty city must not cost the row its uptime on the right.
  m.city = "";
  auto hud = Panel(80, false);
  hud->Update(m);
  const Lines want = {
      "+----------------------------------------------------------+",
      "|  +----+  ZZ                                      23 ms   |",
      "|  | ZZ |                                       01:02:03   |",
      "|  +----+  * protected             [KS] [DNS] [PAD] [PQ]   |",
      "|                                                          |",
      "|   v DOWN   1.5 MB/s     ...........#                     |",
      "|   ^ UP     0 B/s        ............                     |",
      "|                                                          |",
      "|   exit 203.0.113.7                     tunnel 10.8.0.2   |",
      "+----------------------------------------------------------+",
  };
  EXPECT_EQ(hud->Frame(), want);
}

TEST_F(HUDTest, NamesComeFromTheModelOrTheTableInCapitals) {
  // The cases cover a lower-case code with a non-ASCII capital in its name, a plain lookup, a name
  // from the model that wins over the table, and an unknown code.
  struct Case {
    std::string code, name, want;
  } cases[] = {
      {"ci", "", "CÔTE D'IVOIRE"},
      {"GB", "", "UNITED KINGDOM"},
      {"DE", "Deutschland", "DEUTSCHLAND"},
      {"QQ", "", "QQ"},
  };
  for (const auto& c : cases) {
    HUDModel m = Connected();
    m.country_code = c.code;
    m.country_name = c.name;
    auto hud = Panel(80);
    hud->Update(m);
    const Lines f = hud->Frame();
    // Stops the test here on a short frame, since the next line indexes into it.
    ASSERT_EQ(f.size(), 10u);
    // The blanks on both sides make sure the whole name matches, not a part of a longer one.
    EXPECT_NE(f[1].find("  " + c.want + " "), std::string::npos) << f[1];
  }
}

TEST_F(HUDTest, NothingToDrawWithoutCountryOrStatus) {
  auto hud = Panel(80);
  EXPECT_TRUE(hud->Frame().empty());
  HUDModel m;
  // A latency alone does not bring up the panel.
  m.latency = "5 ms";
  hud->Update(m);
  EXPECT_TRUE(hud->Frame().empty());
  // A status is enough without a country, and the box then has its full height.
  m.status = "reconnecting";
  hud->Update(m);
  EXPECT_EQ(hud->Frame().size(), 10u);
}

TEST_F(HUDTest, SparklinesScaleToTheLargestOfTheLastTwelve) {
  const Glyphs g = GlyphsFor(true);
  // The cases include no samples, all zeros, a negative sample, and the largest 64-bit value,
  // whose product with 7 would overflow 64 bits. Half of that value gives level 3 after rounding
  // down.
  struct Case {
    std::deque<int64_t> hist;
    std::string want;
  } cases[] = {
      {{}, "▁▁▁▁▁▁▁▁▁▁▁▁"},        {{0, 0, 5, 10}, "▁▁▁▁▁▁▁▁▁▁▄█"}, {{9, 10}, "▁▁▁▁▁▁▁▁▁▁▇█"},
      {{0, 0, 0}, "▁▁▁▁▁▁▁▁▁▁▁▁"}, {{-5, 3}, "▁▁▁▁▁▁▁▁▁▁▁█"},       {{INT64_MAX, INT64_MAX / 2}, "▁▁▁▁▁▁▁▁▁▁█▄"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sparkline(c.hist, g), c.want);

  // After 20 updates the history holds the last 12 samples: 9..20 scaled
  // to 20 (9 * 7 / 20 = 3, ..., 19 * 7 / 20 = 6, 20 the top).
  auto hud = Panel(80);
  for (int i = 1; i <= 20; ++i) {
    HUDModel m = Connected();
    m.rx_bps = i;
    hud->Update(m);
  }
  EXPECT_NE(hud->Frame()[5].find("▄▄▄▅▅▅▆▆▆▇▇█"), std::string::npos) << hud->Frame()[5];
}

TEST_F(HUDTest, StatusDotAndSpinnerInTheirColours) {
  ui::SetColorEnabled(true);
  const Glyphs g = GlyphsFor(true);
  auto status_line = [&](std::string status, HUD::Clocks clocks) {
    HUDModel m = Connected();
    m.status = std::move(status);
    auto hud = Panel(200, true, std::move(clocks));
    hud->Update(m);
    return hud->Frame()[3];
  };
  const auto has = [](const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
  };
  const std::string degraded = status_line("degraded", Frozen());
  EXPECT_TRUE(has(degraded, ui::Colored(ui::Danger, g.dot) + " " + ui::Colored(ui::Danger, "degraded")));

  // The spinner's frame follows the steady clock from the panel's start:
  // 250 ms in is the fourth frame of 80 ms.
  auto steady = std::make_shared<Spinner::Clock::time_point>(kStart);
  const std::string spinning = status_line("reconnecting", {.wall = [] { return kOddSecond; },
                                                            .steady =
                                                                [steady] {
                                                                  // Every read moves the clock on by 250 ms. The
                                                                  // constructor makes the first read and Frame the
                                                                  // second, as an update on a plain region draws
                                                                  // nothing; 250 / 80 = 3 selects spinner[3]. Another
                                                                  // read in between would change the expected frame.
                                                                  const auto now = *steady;
                                                                  *steady += std::chrono::milliseconds(250);
                                                                  return now;
                                                                }});
  EXPECT_TRUE(has(spinning, ui::Colored(ui::Warning, g.spinner[3]) + " " + ui::Colored(ui::Warning, "reconnecting")));

  // A healthy dot is lit in odd seconds and faint in even ones.
  const std::string lit = status_line("protected", Frozen(kOddSecond));
  // 1.5 seconds after the odd second is rounded down to the next even one.
  const std::string dark = status_line("protected", Frozen(kOddSecond + std::chrono::milliseconds(1500)));
  EXPECT_TRUE(has(lit, ui::Colored(ui::Success, g.dot) + " " + ui::Colored(ui::Success, "protected")));
  EXPECT_TRUE(has(dark, ui::Colored(ui::Faint, g.dot) + " " + ui::Colored(ui::Success, "protected")));
}

TEST_F(HUDTest, EventsScrollAboveInTheirLevelsColour) {
  ui::SetColorEnabled(true);
  auto hud = Panel(80);
  hud->Event("warn", "");
  // An empty text must write nothing at all, not even a blank line.
  EXPECT_EQ(out->Count(), 0u);
  hud->Event("warn", "Watchdog: tunnel idle");
  hud->Event("error", "Error: boom");
  hud->Event("info", "Switching to de-2...");
  // On a plain region each event is a line of its own, indented by two blanks; unknown levels such
  // as "info" come out dim.
  EXPECT_EQ(out->All(), "  " + ui::Colored(ui::Warning, "Watchdog: tunnel idle") + "\n  " +
                            ui::Colored(ui::Danger, "Error: boom") + "\n  " +
                            ui::Colored(ui::Dim, "Switching to de-2...") + "\n");
}

TEST_F(HUDTest, LiveOnATerminalUntilClosed) {
  auto term = std::make_shared<Recorder>();
  auto region = NewRegion(term, Terminal(80, 30, true));
  auto hud = NewHUD(region, Terminal(80, 30, true), Frozen());
  hud->Update(Connected());
  // The update drew the box at once.
  EXPECT_NE(term->Last().find("GERMANY"), std::string::npos);
  hud->Event("warn", "Warning: something");
  EXPECT_NE(term->All().find("Warning: something\r\n"), std::string::npos);
  hud->Close();
  // Closing erased the box (ten lines) and showed the cursor.
  EXPECT_EQ(term->Last(), testing::EraseBlock(10) + "\033[?25h");
  // Counted after Close, so the late Update and the second Close must add no writes at all.
  const size_t writes = term->Count();
  hud->Update(Connected());
  hud->Close();
  EXPECT_EQ(term->Count(), writes);
}

}  // namespace
}  // namespace veltra::live
