// The overlay panels: keys over the runnable rows, what is drawn and
// highlighted, the support panel, the version row, and what the link
// opener's outcome does to the notice and the panel.
#include "ui/tui/overlays/panel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/tui_testing.h"
#include "ui/tui/version_check.h"

namespace veltra::tui {
namespace {

using platform::cells::StripEscapes;
using testutil::Key;
using testutil::TestUI;

std::vector<std::string> Body(model& m) {
  std::vector<std::string> out;
  for (const auto& l : splitLines(viewPanel(m))) out.push_back(StripEscapes(l));
  return out;
}

bool HasLine(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// The rows drawn with the selection bar (colour on: the bar is a style).
std::vector<std::string> Highlighted(model& m) {
  testutil::ColourOn colour;
  const std::string bar = rowSelectedStyle.Render("X");
  const std::string open = bar.substr(0, bar.find('X'));
  std::vector<std::string> out;
  for (const auto& l : splitLines(viewPanel(m))) {
    if (l.find(open) != std::string::npos) out.push_back(StripEscapes(l));
  }
  return out;
}

TEST(PanelTest, SupportPanelKeysAndRows) {
  TestUI ui;
  ui.m.screen.current = &settingsPane;
  ui.m.screen.focus = contentFocus;
  ui.m.overlays.pk.open = true;
  openPanel(ui.m, supportPanel);
  EXPECT_FALSE(ui.m.overlays.pk.open);

  const auto lines = Body(ui.m);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "  Support");
  EXPECT_EQ(lines[1], "  Include the version below and what you were doing when it went wrong.");
  EXPECT_EQ(lines[3], "  Version   2.0.0");
  EXPECT_EQ(lines[4], "  Platform  linux/amd64");
  EXPECT_TRUE(HasLine(lines, "  Email support@"));
  EXPECT_TRUE(HasLine(lines, "  L shows this session's log"));
  // Only the mailbox and the site can be run; the cursor starts on the mailbox.
  ASSERT_EQ(Highlighted(ui.m).size(), 1u);
  EXPECT_TRUE(Highlighted(ui.m)[0].starts_with("  Email support@"));
  EXPECT_EQ(loop::Labels(ui.Send(Key("enter"))), std::vector<std::string>{"openLink:Contact support"});

  (void)ui.Send(Key("k"));  // already on the first: stays
  EXPECT_EQ(ui.m.overlays.panel.cursor, 0);
  (void)ui.Send(Key("j"));
  (void)ui.Send(Key("j"));  // the last: stays
  EXPECT_EQ(ui.m.overlays.panel.cursor, 1);
  EXPECT_EQ(Highlighted(ui.m), std::vector<std::string>{platform::cells::Pad("  Open the support site", 80)});
  EXPECT_EQ(loop::Labels(ui.Send(Key(" "))), std::vector<std::string>{"openLink:Support"});

  // Work in progress refuses a second run.
  ui.m.overlays.panel.working = "Opening checkout";
  EXPECT_EQ(loop::Labels(ui.Send(Key("enter"))),
            std::vector<std::string>{"notice:Opening checkout already in progress"});
  EXPECT_TRUE(HasLine(Body(ui.m), "Opening checkout\u2026"));

  (void)ui.Send(Key("esc"));
  EXPECT_EQ(ui.m.overlays.panel.kind, noPanel);
  EXPECT_EQ(ui.m.overlays.panel.working, "");
  // The pane again, not the overlay the panel replaced.
  EXPECT_FALSE(ui.m.overlays.pk.open);
}

TEST(PanelTest, NoRunnableRowsAndAShrinkingPanel) {
  TestUI ui;
  ui.m.screen.focus = contentFocus;
  ui.tokens = false;  // the plan panel signed out: one row, none runnable
  openPanel(ui.m, planPanel);
  EXPECT_TRUE(Highlighted(ui.m).empty());
  EXPECT_FALSE(ui.Send(Key("enter")));
  EXPECT_EQ(ui.m.overlays.panel.cursor, 0);

  // Signed in with VPN access the plan panel has one runnable row; a cursor
  // left further down highlights nothing until the next key clamps it.
  ui.tokens = true;
  ui.m.account.info = models::AccountInfo{};
  ui.m.account.info->VPNAccess = true;
  ui.m.overlays.panel.cursor = 4;
  EXPECT_TRUE(Highlighted(ui.m).empty());
  (void)ui.Send(Key("down"));
  EXPECT_EQ(ui.m.overlays.panel.cursor, 0);
  EXPECT_EQ(Highlighted(ui.m).size(), 1u);
}

TEST(PanelTest, VersionRow) {
  struct Case {
    std::string running, latest, min, row;
  };
  const Case cases[] = {
      {"2.0.0", "2.1.0", "", "2.0.0  ->  2.1.0 available"},
      {"2.0.0", "2.1.0", "2.0.1", "2.0.0  ->  2.0.1 required"},
      {"2.0.0", "", "2.0.1", "2.0.0"},
      {"dev", "9.0.0", "9.0.0", "dev"},
      {"v2.0.0", "2.0", "", "v2.0.0"},
  };
  for (const auto& c : cases) {
    TestUI ui;
    ui.m.run.version = c.running;
    (void)ui.Send(versionMsg{c.latest, c.min});
    EXPECT_EQ(StripEscapes(versionRowValue(ui.m)), c.row) << c.running << " " << c.latest << " " << c.min;
  }
}

TEST(PanelTest, LinkOutcome) {
  TestUI ui(56, 24);
  (void)ui.Send(linkOpenedMsg{"Support", "https://example.test/s", std::nullopt});
  EXPECT_EQ(ui.m.notice.text, "Support: https://example.test/s");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::info);

  // No panel: the notice alone says where to go.
  (void)ui.Send(linkOpenedMsg{"Support", "https://example.test/s", core::Error("xdg-open is not installed")});
  EXPECT_EQ(ui.m.notice.text, "Support \u2014 open it yourself: https://example.test/s");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::warning);
  EXPECT_EQ(ui.m.overlays.panel.byHand, "");

  // In a panel a long address is shown whole in the body, wrapped at the
  // screen's width, where the notice line would cut it.
  std::string url = "https://app.veltra-vpn.example/checkout/";
  while (url.size() < 230) url += "cs_live_a1B2c3D4e5F6g7H8i9J0";
  openPanel(ui.m, supportPanel);
  (void)ui.Send(linkOpenedMsg{"Complete your purchase in the browser", url, core::Error("xdg-open is not installed")});
  ui.m.screen.height = 40;
  const auto lines = Body(ui.m);
  std::string shown;
  for (const auto& l : lines) {
    if (!l.starts_with("    ")) continue;
    EXPECT_LE(platform::cells::Width(l), 56) << l;
    shown += l.substr(4);
  }
  EXPECT_EQ(shown, url);
  EXPECT_TRUE(HasLine(lines, "Open this address yourself:"));
  closePanel(ui.m.overlays.panel);
  EXPECT_EQ(ui.m.overlays.panel.byHand, "");
}

TEST(PanelTest, WrapCells) {
  EXPECT_EQ(wrapCells("", 4), std::vector<std::string>{""});
  EXPECT_EQ(wrapCells("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  // A wide character is never split: it starts the next piece.
  EXPECT_EQ(wrapCells("abc\u4e2d\u6587", 4), (std::vector<std::string>{"abc", "\u4e2d\u6587"}));
  EXPECT_EQ(wrapCells("ab", 0), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace veltra::tui
