// The overlay order: which row each use names when two are open whose
// places differ between the keys, the body and the footer, and what
// closing closes.
#include "ui/tui/overlay.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ui/tui/layout.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/model.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;

// A null owner means that no overlay claims this use; giving it a name lets the table state that
// outcome like any other.
std::string_view nameOf(const overlay* o) { return o != nullptr ? o->name : "(pane)"; }

// One combination of open overlays and the owner expected for each use. The cases are filled in by
// position, so the order of these fields matters.
struct OwnerCase {
  std::string_view what;
  std::function<void(model&)> open;
  // `line` has a default because few cases open an input line; the others thereby check that there
  // is none.
  std::string_view keys, body, footer, line = "(pane)";
};

TEST(OverlayTest, EachUseNamesItsOwner) {
  const OwnerCase cases[] = {
      {"form over the split page",
       [](model& m) {
         // Three uses, two owners: the form gets the keys and the body while the footer stays with
         // the page beneath.
         m.settings.split.open = true;
         m.form.open = true;
       },
       "form", "form", "split page"},
      {"panel over the split page",
       [](model& m) {
         // The split page comes before the panel for the keys, so the panel can only win the body
         // because the split page yields it.
         m.settings.split.open = true;
         m.overlays.panel.kind = supportPanel;
       },
       "split page", "panel", "split page"},
      {"passkeys over the split page on Settings",
       [](model& m) {
         // The pane is set because the passkeys show their body on Settings; the case that leaves
         // them open on Servers expects the pane's body.
         m.screen.current = &settingsPane;
         m.settings.split.open = true;
         m.overlays.pk.open = true;
       },
       "split page", "passkeys", "split page"},
      {"detail under the split page on Servers",
       [](model& m) {
         // The detail is likewise bound to its pane, here Servers.
         m.screen.current = &serversPane;
         m.settings.split.open = true;
         m.list.detail = true;
       },
       "split page", "server detail", "split page"},
      {"devices left open on Home under the split page",
       [](model& m) {
         // No pane is set, so the case runs on the one TestUI starts with. The devices are flagged
         // open but must not take the body from the split page.
         m.settings.split.open = true;
         m.overlays.dev.open = true;
       },
       "split page", "split page", "split page"},
      {"search input of the open split page",
       [](model& m) {
         // The input takes keys and footer from the page it belongs to, which goes on drawing the
         // body.
         m.settings.split.open = true;
         m.settings.split.adding = true;
       },
       "split search", "split page", "split search"},
      {"search input with the page closed", [](model& m) { m.settings.split.adding = true; }, "split search", "(pane)",
       "(pane)"},
      {"form over a passkey rename on Settings",
       [](model& m) {
         // The rename input loses the keys to the form but keeps the footer.
         m.screen.current = &settingsPane;
         m.overlays.pk.open = true;
         m.overlays.pk.renaming = true;
         m.form.open = true;
       },
       "form", "form", "passkey rename"},
      {"panel over a passkey rename on Settings",
       [](model& m) {
         // Same split as with the form: the panel has keys and body, the rename input the footer.
         m.screen.current = &settingsPane;
         m.overlays.pk.open = true;
         m.overlays.pk.renaming = true;
         m.overlays.panel.kind = planPanel;
       },
       "panel", "panel", "passkey rename"},
      {"passkey rename on Settings",
       [](model& m) {
         m.screen.current = &settingsPane;
         m.overlays.pk.open = true;
         m.overlays.pk.renaming = true;
       },
       "passkey rename", "passkeys", "passkey rename"},
      {"passkeys left open on Servers",
       [](model& m) {
         // The open flag outlives a change of pane. Keys and body go back to the pane, yet the
         // footer still names the passkeys, which is the effect of a `hinted` condition that does
         // not ask for the pane.
         m.screen.current = &serversPane;
         m.overlays.pk.open = true;
       },
       "(pane)", "(pane)", "passkeys"},
      {"devices left open on Home", [](model& m) { m.overlays.dev.open = true; }, "(pane)", "(pane)", "devices"},
      {"detail left open on Settings",
       [](model& m) {
         // Unlike the passkeys, the detail gives up its footer too once its pane is left.
         m.screen.current = &settingsPane;
         m.list.detail = true;
       },
       "(pane)", "(pane)", "(pane)"},
      {"palette over the editor",
       [](model& m) {
         // The keys stay with the editor although the palette has the input line and the footer.
         m.settings.editing = true;
         m.palette.open = true;
       },
       "editor", "(pane)", "palette", "palette"},
      {"filter over the choice list",
       [](model& m) {
         m.settings.choosing = true;
         m.list.filtering = true;
       },
       "choice list", "(pane)", "filter", "filter"},
      {"editor over the choice list",
       [](model& m) {
         // The choice list holds the keys while the editor has the footer, and neither brings an
         // input line.
         m.settings.choosing = true;
         m.settings.editing = true;
       },
       "choice list", "(pane)", "editor"},
      {"palette over the filter",
       [](model& m) {
         // Both have an input line, so this checks which comes first; the palette wins every use
         // but the body, which stays the pane's.
         m.list.filtering = true;
         m.palette.open = true;
       },
       "palette", "(pane)", "palette", "palette"},
      {"help over a form",
       [](model& m) {
         // Help covers the body only; the form keeps receiving keys and keeps its footer.
         m.shown.help = true;
         m.form.open = true;
       },
       "form", "help", "form"},
      {"help over the Servers pane",
       [](model& m) {
         m.screen.current = &serversPane;
         m.shown.help = true;
       },
       "(pane)", "help", "(pane)"},
      {"question over the palette",
       [](model& m) {
         // The question takes keys and footer, but the palette's input line stays on screen.
         m.question.text = "Quit?";
         m.palette.open = true;
       },
       "confirm", "(pane)", "confirm", "palette"},
  };
  for (const OwnerCase& c : cases) {
    // A fresh model for each case, so that flags set by one cannot leak into the next.
    TestUI ui;
    c.open(ui.m);
    EXPECT_EQ(nameOf(keyOwner(ui.m)), c.keys) << c.what;
    EXPECT_EQ(nameOf(bodyOwner(ui.m)), c.body) << c.what;
    EXPECT_EQ(nameOf(footerOwner(ui.m)), c.footer) << c.what;
    EXPECT_EQ(nameOf(lineOwner(ui.m)), c.line) << c.what;
  }
}

// An input line takes one line from the body.
TEST(OverlayTest, TheInputLineTakesABodyLine) {
  // 24 lines keep bodyHeight far above its floor of 1, where losing a line would not show.
  TestUI ui(80, 24);
  const int without = bodyHeight(ui.m);
  ui.m.list.filtering = true;
  EXPECT_EQ(bodyHeight(ui.m), without - 1);
  ui.m.palette.open = true;
  // Filter and palette are both open now, but bodyHeight only asks whether there is a line owner,
  // so the cost is still one line.
  EXPECT_EQ(bodyHeight(ui.m), without - 1);
}

TEST(OverlayTest, ClosingClosesThePanelsAndListsOnly) {
  TestUI ui;
  model& m = ui.m;
  m.settings.split.open = true;
  m.overlays.panel.kind = supportPanel;
  // Not zero, so that the check below proves closing resets it.
  m.overlays.panel.cursor = 2;
  m.overlays.pk.open = true;
  m.overlays.dev.open = true;
  // This and the next three must survive the call.
  m.form.open = true;
  m.shown.help = true;
  m.list.detail = true;
  m.palette.open = true;
  closeOverlays(m);
  EXPECT_FALSE(m.settings.split.open);
  EXPECT_EQ(m.overlays.panel.kind, noPanel);
  EXPECT_EQ(m.overlays.panel.cursor, 0);
  EXPECT_FALSE(m.overlays.pk.open);
  EXPECT_FALSE(m.overlays.dev.open);
  EXPECT_TRUE(m.form.open);
  EXPECT_TRUE(m.shown.help);
  EXPECT_TRUE(m.list.detail);
  EXPECT_TRUE(m.palette.open);
}

// A row yields only to a row further down (one above would have won
// already), and every row appears once.
TEST(OverlayTest, YieldsPointDownTheOrder) {
  // Filled in walking order: at each row it holds that row and those before it, so a yield to an
  // earlier row, or to itself, fails.
  std::set<const overlay*> seen;
  for (const overlayRow& r : overlayOrder()) {
    EXPECT_TRUE(seen.insert(r.o).second) << r.o->name << " twice";
    for (const auto* list : {&r.bodyYieldsTo, &r.footerYieldsTo}) {
      for (const overlay* y : *list) EXPECT_FALSE(seen.contains(y)) << r.o->name << " yields to " << y->name;
    }
  }
}

}  // namespace
}  // namespace veltra::tui
