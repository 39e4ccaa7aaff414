// The screen frame: golden frames at three sizes (colour off, fixed clock),
// the size gate, the frame's exact height at every size, and the helpers.
// VELTRA_UPDATE_GOLDEN=1 rewrites the golden files from the current code
// (a pane or overlay that replaces its stand-in changes them).
#include "ui/tui/app/frame.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "platform/cells/width.h"
#include "ui/tui/app/footer.h"
#include "ui/tui/app/home.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"
#include "ui/tui/status.h"

namespace veltra::tui {
namespace {

using models::testing::Server;
using testutil::TestUI;

// Escape sequences (bold, reverse: what is left with colour off) are
// written as "\e" so that the files read as text.
void Golden(const std::string& name, const std::string& frame) {
  std::string got;
  for (char c : frame) got += c == '\033' ? std::string("\\e") : std::string(1, c);
  const std::filesystem::path path = std::filesystem::path(TUI_GOLDEN_DIR) / (name + ".txt");
  if (const char* u = std::getenv("VELTRA_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(path, std::ios::binary) << got << "\n";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(got + "\n", ss.str()) << "golden frame " << path;
}

TEST(FrameTest, GoldenSmallHome) {
  TestUI ui(56, 16);
  (void)ui.Send(whoMsg{std::nullopt, core::Error("request failed: connection refused")});
  (void)ui.Send(noticeMsg{"cancelled", noticeLevel::info});
  Golden("frame_56x16", View(ui.m));
}

TEST(FrameTest, GoldenServersWhileConnecting) {
  TestUI ui(80, 24);
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  ui.m.list.servers = {Server("de-ber-01", {.location = "de", .city = "Berlin"}),
                       Server("ch-zrh-01", {.location = "de", .city = "Zurich"})};
  ui.m.list.cursor = 0;  // the filter edit put it on the first row
  ui.m.busy.label = "Connecting to ch-zrh-01";
  ui.m.screen.frame = 3;
  ui.m.list.filtering = true;
  (void)ui.m.list.filter.Focus();
  ui.m.list.filter.SetValue("zur");
  (void)ui.Send(noticeMsg{"connect failed: handshake\ntry again", noticeLevel::error});
  Golden("frame_80x24", View(ui.m));
}

TEST(FrameTest, GoldenSettingsConnectedWithAQuestion) {
  TestUI ui(200, 60);
  ui.m.screen.current = &settingsPane;
  ui.m.screen.focus = contentFocus;
  (void)ui.Send(linkMsg{linkState{true, "10.66.0.2", 0, 0, 0, 0, ui.clock}});
  (void)ui.Send(statusMsg{tunnel::PublicStatus{.interface = "veltravpn0", .server_id = "de-ber-01", .pq = false}});
  ui.m.question.text = "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?";
  Golden("frame_200x60", View(ui.m));
}

// The README's picture of the app: the Home pane connected, at 80x24 with
// colour off and the remaining escapes (bold, reverse) taken out, each line
// without its trailing blanks (which editors drop). Strings are appended,
// not concatenated, for GCC 12's false -Warray-bounds in a file compiled
// on its own. The README's fenced block that starts with
// the frame's first line must be this frame, so the picture cannot drift
// from the app.
TEST(FrameTest, TheReadmeShowsTheHomePaneConnected) {
  TestUI ui(80, 24);
  ui.cfg.KillSwitch = true;
  ui.cfg.DNSBlocking = true;
  (void)ui.Send(linkMsg{linkState{true, "10.66.0.2", 48'600'000, 3'100'000, 182'000, 9'400, ui.clock}});
  (void)ui.Send(statusMsg{tunnel::PublicStatus{.killswitch_active = true,
                                               .interface = "veltravpn0",
                                               .server_id = "de-fra-01",
                                               .city = "Frankfurt",
                                               .pq = true,
                                               .connected_at = ui.clock - std::chrono::seconds(1325)}});
  // Last: a link that came up starts a new look-up of the public address.
  (void)ui.Send(whoMsg{models::WhoAmI{.IP = "203.0.113.45", .Country = "DE"}, std::nullopt});
  std::string frame;
  for (const auto& line : splitLines(View(ui.m))) {
    std::string plain = platform::cells::StripEscapes(line);
    plain.erase(plain.find_last_not_of(' ') + 1);
    frame.append(plain).push_back('\n');
  }
  const auto first = frame.substr(0, frame.find('\n') + 1);

  // The fenced blocks of the README, each without its fences.
  std::ifstream in(std::filesystem::path(VELTRA_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(in) << "README.md not found";
  std::vector<std::string> blocks;
  std::string block;
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) {
      if (fenced) blocks.push_back(block);
      block.clear();
      fenced = !fenced;
    } else if (fenced) {
      block.append(line).push_back('\n');
    }
  }
  const auto shown =
      std::find_if(blocks.begin(), blocks.end(), [&](const std::string& b) { return b.starts_with(first); });
  ASSERT_NE(shown, blocks.end())
      << "README.md has no fenced block that starts with the Home pane's first line; it is:\n"
      << frame;
  EXPECT_EQ(*shown, frame) << "the README's Home pane differs from the app's; the app draws:\n" << frame;
}

TEST(FrameTest, SizeGate) {
  const std::pair<int, int> small[] = {{55, 40}, {80, 15}, {0, 0}};
  for (auto [w, h] : small) {
    TestUI ui(w, h);
    EXPECT_EQ(View(ui.m), "veltra-vpn needs at least 56x16; this terminal is " + std::to_string(w) + "x" +
                              std::to_string(h) + ".\nResize, or use the plain commands (veltra-vpn help).");
  }
  TestUI ui(56, 16);
  EXPECT_EQ(bodyHeight(ui.m), 11);
  ui.m.notice.text = "n";
  EXPECT_EQ(bodyHeight(ui.m), 10);
  ui.m.palette.open = true;
  EXPECT_EQ(bodyHeight(ui.m), 9);
  EXPECT_EQ(splitLines(View(ui.m)).size(), 16u);
}

// Whatever is open, the frame is exactly `height` lines, none wider than
// the screen, with the rule and the footer last.
TEST(FrameTest, ExactlyTheHeightAtEverySize) {
  const std::function<void(model&)> states[] = {
      [](model&) {},
      // Appended rather than concatenated: GCC 12 misreads the + of a long
      // temporary as a copy out of its bounds.
      [](model& m) { m.notice.text = std::string(300, 'n').append("\nsecond"); },
      [](model& m) {
        m.question.text = std::string(250, 'q');
        m.notice.text = "hidden";
      },
      [](model& m) {
        m.palette.open = true;
        m.palette.input.SetValue(std::string(80, 'p'));
        m.notice.text = "n";
      },
      [](model& m) {
        m.screen.current = &serversPane;
        m.list.filtering = true;
        for (int i = 0; i < 80; ++i)
          m.list.servers.push_back(Server("s" + std::to_string(i), {.location = "de", .city = "\u6771\u4eac"}));
      },
      [](model& m) {
        m.busy.label = std::string(120, 'b');
        m.run.version = std::string(60, 'v');
      },
  };
  for (int w : {56, 57, 79, 120, 200}) {
    for (int h : {16, 17, 24, 60}) {
      for (size_t s = 0; s < std::size(states); ++s) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " state " + std::to_string(s));
        TestUI ui(w, h);
        states[s](ui.m);
        const auto lines = splitLines(View(ui.m));
        ASSERT_EQ(static_cast<int>(lines.size()), h);
        for (const auto& l : lines) EXPECT_LE(visibleWidth(l), w) << l;
        EXPECT_EQ(lines[lines.size() - 2], rule(w));
        EXPECT_EQ(lines.back(), viewFooter(ui.m));
      }
    }
  }
}

TEST(FrameTest, NoticeAndQuestionLine) {
  TestUI ui(60, 20);
  ui.m.notice.text = "first line\nsecond line that goes on and on and on beyond the screen's edge";
  const auto lines = splitLines(View(ui.m));
  // Cut at the screen's width, and marked as cut.
  EXPECT_EQ(lines[17], "first line  second line that goes on and on and on beyond t\u2026");
  EXPECT_EQ(visibleWidth(lines[17]), 60);
  ui.m.notice.text = std::string(60, 'n');
  EXPECT_EQ(splitLines(View(ui.m))[17], std::string(60, 'n')) << "a notice that fits is not marked";

  ui.m.question.text = "Remove a device with a name long enough to push the answer keys away?";
  EXPECT_EQ(splitLines(View(ui.m))[17], "Remove a device with a name long enough to push the answer \u2026");
  ui.m.question.text = "Sign out?";
  const auto asked = splitLines(View(ui.m));
  EXPECT_EQ(asked[17], "Sign out?  [y/n]");
  EXPECT_EQ(asked[19], "y confirm \u00B7 n cancel");
  EXPECT_EQ(View(ui.m).find("first line"), std::string::npos);
}

TEST(FrameTest, HelpKeepsTheFooterBeneathIt) {
  TestUI ui;
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  const std::string footer = viewFooter(ui.m);
  EXPECT_EQ(footer.rfind("enter connect \u00B7 i info", 0), 0u) << footer;
  ui.m.shown.help = true;
  EXPECT_EQ(viewFooter(ui.m), footer);
}

TEST(FrameTest, StatusChip) {
  struct Case {
    const char* name;
    std::function<void(model&)> set;
    std::string chip;
  };
  const Case cases[] = {
      {"disconnected", [](model&) {}, "\u25CF Disconnected  unprotected"},
      {"connected without a status record", [](model& m) { m.tunnel.link.Up = true; }, "\u25CF Connected  PQ"},
      {"connected, classical",
       [](model& m) {
         m.tunnel.link.Up = true;
         m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .pq = false};
       },
       "\u25CF Connected  classical"},
      {"connected, post-quantum",
       [](model& m) {
         m.tunnel.link.Up = true;
         m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .pq = true};
       },
       "\u25CF Connected  PQ"},
      {"stranded", [](model& m) { m.tunnel.status = tunnel::PublicStatus{.killswitch_active = true}; },
       "\u25CF Kill switch blocking"},
      {"busy",
       [](model& m) {
         m.busy.label = "Disconnecting";
         m.screen.frame = 12;
       },
       "\u2839 Disconnecting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUI ui;
    c.set(ui.m);
    EXPECT_EQ(statusChip(ui.m), c.chip);
    const std::string top = splitLines(View(ui.m)).front();
    EXPECT_EQ(top.size() - top.rfind(c.chip), c.chip.size()) << "flush right: " << top;
  }
}

TEST(FrameTest, FooterAtTheNarrowestWidth) {
  TestUI ui(56, 16);
  ui.m.screen.current = &serversPane;
  EXPECT_EQ(viewFooter(ui.m), "c connect \u00B7 d disconnect     ? help \u00B7 : command \u00B7 q quit");
  ui.m.screen.current = &homePane;
  ui.m.screen.focus = headerFocus;
  TestUI wide(120, 30);
  wide.m.screen.current = &settingsPane;
  EXPECT_EQ(
      viewFooter(wide.m).rfind("c connect \u00B7 d disconnect \u00B7 \u2190\u2192 pane \u00B7 \u2193 into Settings", 0),
      0u);
}

TEST(LayoutTest, Window) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back(std::to_string(i));
  scroller s;
  EXPECT_EQ(s.window(lines, 15, 10).front(), "6");
  EXPECT_EQ(s.offset, 6);
  EXPECT_EQ(s.window(lines, 3, 10).front(), "3");
  EXPECT_EQ(s.offset, 3);
  s.offset = 6;
  lines.resize(12);
  EXPECT_EQ(s.window(lines, 11, 10).size(), 10u);
  EXPECT_EQ(s.offset, 2);
  lines.resize(10);
  EXPECT_EQ(s.window(lines, 9, 10).size(), 10u);
  EXPECT_EQ(s.offset, 0);
  EXPECT_TRUE(s.window(lines, 0, 0).empty());
}

TEST(LayoutTest, HintLineStopsAtTheFirstHintThatDoesNotFit) {
  TestUI ui;  // colour off
  const std::vector<std::string> hints = {key("a", "add"), key("x", "remove"), key("enter", "how to run"),
                                          key("esc", "back")};
  EXPECT_EQ(hintLine(28, hints), "a add \u00B7 x remove");
  EXPECT_EQ(hintLine(4, hints), "");
  EXPECT_EQ(hintLine(80, {}), "");
}

TEST(LayoutTest, PadAndFit) {
  EXPECT_EQ(padLines("a\nb\nc", 2), "a\nb");
  EXPECT_EQ(padLines("a", 3), "a\n\n");
  TestUI ui(56, 16);
  const auto body = splitLines(fitBody(ui.m, std::string(70, 'x') + "\n\u6771\u4eac" + std::string(60, 'y')));
  ASSERT_EQ(body.size(), 11u);
  EXPECT_EQ(visibleWidth(body[0]), 56);
  EXPECT_EQ(visibleWidth(body[1]), 56);
  EXPECT_EQ(truncate("abc", 0), "");
  // clip marks the cut; the mark stays inside the style of the last cell kept.
  const struct {
    std::string text;
    int n;
    std::string want;
  } clips[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "abcd\u2026"},
      {"abcdef", 1, "\u2026"},
      {"abcdef", 0, ""},
      {"\u6771\u4eac\u90fd", 4, "\u6771\u2026"},  // a wide character that would straddle goes
      {"\033[1mabcdef\033[0m", 4, "\033[1mabc\u2026\033[0m"},
      {"abcdef\nab", 4, "abc\u2026\nab"},
  };
  for (const auto& c : clips) EXPECT_EQ(clip(c.text, c.n), c.want) << c.text << " " << c.n;
  // Marked while the header has the focus: underlined even without colour.
  EXPECT_EQ(rowRender(ui.m, "row", true), "\033[4mrow\033[0m");
  ui.m.screen.focus = contentFocus;
  EXPECT_EQ(visibleWidth(rowRender(ui.m, "row", true)), 56);
}

}  // namespace
}  // namespace veltra::tui
