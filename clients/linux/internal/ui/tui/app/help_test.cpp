// The help screen: its rows line up by display width, every palette word
// is listed in table order, and what it says about running as root.
#include "ui/tui/app/help.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/app/keys.h"
#include "ui/tui/app/palette.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/layout.h"
#include "ui/tui/pane.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;

// The description of a key row begins in display column `col`: a blank
// before it, text at it.
bool StartsAt(const std::string& row, int col) {
  const std::string head = truncate(row, col);
  return visibleWidth(head) == col && head.back() == ' ' && head.size() < row.size() && row[head.size()] != ' ';
}

TEST(HelpTest, Layout) {
  TestUI ui(400, 60);
  std::vector<std::string> lines;
  for (const auto& l : splitLines(viewHelp(ui.m))) lines.push_back(platform::cells::StripEscapes(l));
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[0], "  Keys");
  // Nineteen key rows, each description in column 25 (index 24).
  const std::vector<std::string> rows(lines.begin() + 1, lines.begin() + 20);
  for (const auto& r : rows) {
    SCOPED_TRACE(r);
    EXPECT_EQ(r.rfind("  ", 0), 0u);
    EXPECT_TRUE(StartsAt(r, 24));
  }
  // The pane keys run from the first pane's tab key to the last's ("1-3"),
  // and the key text is padded by display width, not by bytes.
  const std::string panes =
      std::string(paneOrder().front()->digits.keys[0]) + "-" + std::string(paneOrder().back()->digits.keys[0]);
  const std::string switching = "\u2190\u2192 / " + panes + " / tab";
  EXPECT_EQ(rows.front(), "  " + switching + std::string(static_cast<size_t>(22 - visibleWidth(switching)), ' ') +
                              "switch pane (header)");
  EXPECT_EQ(rows.back().rfind("  q" + std::string(21, ' ') + "quit", 0), 0u) << rows.back();
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], "  Commands");

  // Wide enough, the commands are one line in table order.
  std::string all = "  ";
  for (const auto& c : paletteCommands()) all += (all.size() > 2 ? " \u00B7 " : "") + std::string(c.word);
  ASSERT_LE(visibleWidth(all), ui.m.screen.width) << "the screen is too narrow for one line";
  EXPECT_EQ(lines[22], all);
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "  Root actions run through the privilege helper (sudo, doas or pkexec).");
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("never runs as root"), std::string::npos) << l;
    EXPECT_EQ(l.find("sudo process"), std::string::npos) << l;
  }
}

// On a real screen the list wraps at the width and loses no word.
TEST(HelpTest, CommandsWrapAtTheWidth) {
  for (int w : {56, 80, 120}) {
    SCOPED_TRACE(w);
    TestUI ui(w, 60);
    std::vector<std::string> lines;
    for (const auto& l : splitLines(viewHelp(ui.m))) lines.push_back(platform::cells::StripEscapes(l));
    std::string joined;
    size_t i = 22;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      EXPECT_LE(visibleWidth(lines[i]), w) << lines[i];
      joined += (joined.empty() ? "" : " \u00B7 ") + lines[i].substr(2);
    }
    EXPECT_GT(i, 23u) << "more than one line";
    std::string want;
    for (const auto& c : paletteCommands()) want += (want.empty() ? "" : " \u00B7 ") + std::string(c.word);
    EXPECT_EQ(joined, want);
  }
}

// The help screen is in front of whatever is open beneath it, and "q"
// closes it without quitting or moving the focus.
TEST(HelpTest, InFrontAndClosedByQ) {
  TestUI ui(80, 24);
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  (void)handleKey(ui.m, testutil::Key("?"));
  ui.m.overlays.panel.kind = planPanel;
  EXPECT_NE(View(ui.m).find("  Keys"), std::string::npos);
  ui.m.overlays.panel.kind = noPanel;
  const loop::Cmd c = handleKey(ui.m, testutil::Key("q"));
  EXPECT_FALSE(c);
  EXPECT_FALSE(ui.m.shown.help);
  EXPECT_EQ(ui.m.screen.focus, contentFocus);
  EXPECT_EQ(View(ui.m).find("  Keys"), std::string::npos);
}

}  // namespace
}  // namespace veltra::tui
