// The account rows by state, their questions, sign-out's two phases and
// the summary's text helpers.
#include "ui/tui/settings/account.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;

// Drops the colour codes, so that the label and summary checks compare words and spacing only.
std::string Plain(const std::string& s) { return platform::cells::StripEscapes(s); }

// The order is part of what is checked: the two-factor shortcut in pane.cpp picks its row by
// position.
std::vector<std::string> LabelsOf(const model& m) {
  std::vector<std::string> out;
  for (const auto& a : accountActions(m)) out.push_back(Plain(a.label));
  return out;
}

TEST(AccountRows, FollowTheAccountRecord) {
  TestUI ui;
  // Without tokens the rows are the signed-out three, and a shortcut answers with a notice instead
  // of opening its question.
  ui.tokens = false;
  EXPECT_EQ(LabelsOf(ui.m), (std::vector<std::string>{"Sign in", "Create an account", "Reset a forgotten password"}));
  EXPECT_EQ(loop::Labels(accountShortcut(ui.m, logoutAction(ui.m))),
            std::vector<std::string>{"notice:sign in first \u2014 press l"});

  ui.tokens = true;
  // Tokens are there but the record is not: the signed-in rows show at once, and the phrase row
  // says it is still checking.
  ui.m.account.loading = true;
  EXPECT_EQ(LabelsOf(ui.m), (std::vector<std::string>{"Manage Plan", "Turn on two-factor authentication", "Passkeys",
                                                      "Recovery phrase  checking\u2026", "Devices", "Sign out"}));
  // The block's heading travels on its first row, so it moves with that row if the order changes.
  EXPECT_EQ(accountActions(ui.m)[1].header, "Security");
  // Not known yet: no question that could be the wrong one, and no flow.
  const accountAction unknown = phraseAction(ui.m);
  EXPECT_TRUE(unknown.confirm.empty());
  EXPECT_EQ(loop::Labels(startAccountAction(ui.m, unknown)),
            std::vector<std::string>{"notice:the account is still loading \u2014 try again in a moment"});
  EXPECT_TRUE(ui.m.question.text.empty());
  // With no record and no load under way, the same notice comes with a fetch. While a load was
  // running, above, the notice came alone, so a second fetch is not started.
  ui.m.account.loading = false;
  EXPECT_EQ(
      loop::Labels(startAccountAction(ui.m, phraseAction(ui.m))),
      (std::vector<std::string>{"notice:the account is still loading \u2014 try again in a moment", "fetchAccount"}));

  // An empty record counts as known: no phrase and no second factor, which is enough to choose the
  // question.
  ui.m.account.info = models::AccountInfo{};
  EXPECT_EQ(Plain(phraseAction(ui.m).label), "Recovery phrase  not generated");
  EXPECT_EQ(phraseAction(ui.m).confirm,
            "Generate a recovery phrase? Without one a forgotten password cannot be reset.");
  // With a phrase already made, the question has to warn that the old words stop working, and the
  // two-factor row turns from on to off.
  ui.m.account.info->HasRecovery = true;
  ui.m.account.info->TotpActive = true;
  EXPECT_EQ(Plain(phraseAction(ui.m).label), "Recovery phrase  generated");
  EXPECT_EQ(phraseAction(ui.m).confirm, "Regenerate the recovery phrase? The words you have now stop working.");
  EXPECT_EQ(LabelsOf(ui.m)[1], "Turn off two-factor authentication");
  // A row with a question asks it and runs nothing yet.
  EXPECT_FALSE(startAccountAction(ui.m, phraseAction(ui.m)));
  EXPECT_EQ(ui.m.question.text, "Regenerate the recovery phrase? The words you have now stop working.");
  // The work itself is held in the question and runs on yes.
  ASSERT_TRUE(ui.m.question.onYes);
}

TEST(AccountRows, SignOut) {
  TestUI ui;
  EXPECT_EQ(logoutAction(ui.m).confirm, "Sign out? This revokes the session and deletes the stored tokens.");
  // A running tunnel changes the question, since signing out leaves it up. The flag stays set to
  // the end of the test, where each case checks that it was not cleared.
  ui.m.tunnel.link.Up = true;
  EXPECT_EQ(logoutAction(ui.m).confirm, "Sign out? The tunnel stays up, and signing back in needs your password.");
  EXPECT_FALSE(accountShortcut(ui.m, logoutAction(ui.m)));
  ASSERT_TRUE(ui.m.question.onYes);
  // The first phase: yes returns the request and clears nothing here. The second phase is the
  // logoutMsg sent below, which carries the result.
  const loop::Cmd request = ui.m.question.onYes(ui.m);
  EXPECT_EQ(request.Label(), "logout");

  // Fills what signing out has to empty. It runs before each case because the case before it has
  // cleared the same fields; without it the second case would pass on an already empty model.
  auto signedIn = [&] {
    ui.m.account.info = models::AccountInfo{};
    ui.m.list.servers = {models::ServerInfo{}};
    ui.m.list.latency = {{"x", 5}};
    ui.m.settings.cursor = 4;
    ui.m.overlays.panel.kind = planPanel;
  };
  struct Case {
    logoutMsg msg;
    std::string text;
    noticeLevel level;
  };
  const Case cases[] = {
      {logoutMsg{}, "signed out \u2014 press l to sign in again", noticeLevel::success},
      // The question promised a revocation that did not happen.
      {logoutMsg{core::Error("HTTP 500")},
       "signed out here, but the service did not confirm it: HTTP 500 \u2014 the session stays valid until it "
       "expires",
       noticeLevel::warning},
  };
  for (const auto& c : cases) {
    signedIn();
    const loop::Cmd cmd = ui.Send(c.msg);
    // The model is changed while the message is handled, and the notice comes out of the returned
    // command, so the command has to be run to read it.
    const noticeMsg n = *cmd.Run().As<noticeMsg>();
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.level, c.level);
    // Checked for both cases: a service that fails to confirm still leaves this side signed out.
    EXPECT_FALSE(ui.m.account.info);
    EXPECT_TRUE(ui.m.list.servers.empty());
    EXPECT_TRUE(ui.m.list.latency.empty());
    EXPECT_EQ(ui.m.settings.cursor, 0);
    EXPECT_EQ(ui.m.overlays.panel.kind, noPanel);
    EXPECT_TRUE(ui.m.tunnel.link.Up);  // the tunnel is not touched
  }
}

TEST(AccountSummary, PlanStatusAndRenewal) {
  TestUI ui;
  ui.m.account.info = models::AccountInfo{};
  ui.m.account.info->Email = "user@veltra.test";
  ui.m.account.info->VeltraPlan = "pro";
  ui.m.account.info->VPNAccess = true;
  struct Case {
    const char* plan;
    const char* status;
    const char* end;
    std::vector<std::string> lines;
  };
  // The first case cuts the time off the end date and turns the plan's underscore into a space.
  // The second has no billing plan and still shows one, has no end date and so no renewal line,
  // and keeps the underscore in its status. In the third, the status None drops the status line
  // and the renewal line too, although an end date is set.
  const Case cases[] = {
      {"pro_yearly",
       "ACTIVE",
       "2025-03-01T12:00:00Z",
       {"  Email     user@veltra.test", "  Plan      Pro Yearly", "  Status    Active", "  Renews    2025-03-01"}},
      {"", "past_due", "", {"  Email     user@veltra.test", "  Plan      Veltra Pro", "  Status    Past_due"}},
      {"plus", "None", "2025-03-01", {"  Email     user@veltra.test", "  Plan      Plus"}},
  };
  for (const auto& c : cases) {
    // The initialiser goes by position: status first, then plan, with the end date in fourth
    // place.
    ui.m.account.billing = models::BillingStatus{c.status, c.plan, "", c.end};
    std::vector<std::string> plain;
    for (const auto& l : accountSummary(ui.m)) plain.push_back(Plain(l));
    EXPECT_EQ(plain, c.lines) << c.plan;
  }
  ui.m.account.billing = models::BillingStatus{"canceled", "", "", ""};
  ui.m.account.info->VPNAccess = false;
  // With colour off the styles could not be told apart in the output. The depth is not part of the
  // test's UI object, so it is put back at the end for the tests that follow.
  platform::style::SetColourDepth(platform::cells::Depth::kTrue);
  const auto lines = accountSummary(ui.m);
  EXPECT_EQ(lines[1], row("Plan", errStyle.Render("Veltra Pro")));
  EXPECT_EQ(lines[2], row("Status", errStyle.Render("Canceled")));
  // VPN access is still false here, yet the status is drawn as good: its colour follows the
  // billing status.
  ui.m.account.billing->Status = "active";
  EXPECT_EQ(accountSummary(ui.m)[2], row("Status", okStyle.Render("Active")));
  platform::style::SetColourDepth(platform::cells::Depth::kNone);
}

TEST(AccountText, Helpers) {
  EXPECT_EQ(shortDate("2025-03-01T12:00:00Z"), "2025-03-01");
  // Only a text that starts like a dashed date is cut to its first ten characters. The compact
  // form and the nine-character one come back unchanged.
  EXPECT_EQ(shortDate("20250301T120000Z"), "20250301T120000Z");
  EXPECT_EQ(shortDate("2025-03-0"), "2025-03-0");
  // Labels are padded to ten columns after a two-space indent. A longer one is neither cut nor set
  // apart from its value.
  EXPECT_EQ(Plain(row("Twelve chars", "v")), "  Twelve charsv");
  // Outer spaces go, inner runs become one space, and capitals after the first letter are lowered.
  EXPECT_EQ(titleCase("  pro   YEARLY plan "), "Pro Yearly Plan");
  EXPECT_EQ(titleCase(""), "");
  EXPECT_EQ(titleCase("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // not an ASCII letter: as written
}

}  // namespace
}  // namespace veltra::tui
