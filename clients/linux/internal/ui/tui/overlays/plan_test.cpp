// The plan panel by account state, and checkout: the request it starts,
// the service's answers, and which addresses reach the browser.
#include "ui/tui/overlays/plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/errors.h"
#include "platform/cells/width.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using platform::cells::StripEscapes;
using testutil::Key;
using testutil::StatusErr;
using testutil::TestUI;

using Lines = std::vector<std::string>;

// Turns the panel's content into plain text as the screen would show it: each row goes through
// panelRowRender and loses its escapes, so the cases compare wording, indent and order but not
// colour.
Lines Rows(const model& m) {
  Lines out;
  for (const auto& r : planInfo(m).rows) out.push_back(StripEscapes(panelRowRender(m, r, false)));
  return out;
}

// Spells out the layout of a checkout row: two blanks, the label padded to 18 cells, two blanks,
// the description. "Monthly" has 7 cells, so 11 blanks fill it up, and the description starts
// after 22 cells whichever label is used.
std::string Checkout(std::string_view text, std::string_view desc) {
  return "  " + platform::cells::Pad(text, 18) + "  " + std::string(desc);
}

// The order matters to CheckoutRequestAndRefusals as well, which reaches these rows by counting
// presses of "j" from the first one.
const Lines kCheckoutRows = {
    Checkout("Monthly", "Plus - VPN only, billed monthly"),
    Checkout("Yearly", "Plus - VPN only, billed yearly"),
    Checkout("Bundle Monthly", "Pro - VPN + Veltra Mail, billed monthly"),
    Checkout("Bundle Yearly", "Pro - VPN + Veltra Mail, billed yearly"),
    "",
    "  Subscribe on the website instead",
};

// Takes `a` by value and appends to that copy, so the shared kCheckoutRows is never changed from
// one case to the next.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case gets a fresh TestUI, changes only the account state it is about, and compares the
// whole list of rows, so an extra or a missing row fails as surely as a wrong word.
TEST(PlanTest, RowsByAccountState) {
  struct Case {
    std::string name;
    std::function<void(TestUI&)> set;
    Lines rows;
  };
  // Starts from an empty AccountInfo, so the plan name and the VPN flag are the only facts a case
  // sets. Together they pick the panel: "pro" with VPN is managed on the web, "plus" without it is
  // the mail-only plan, and "" without it gets the checkout choices.
  auto account = [](TestUI& ui, std::string plan, bool vpn) {
    ui.m.account.info = models::AccountInfo{};
    ui.m.account.info->VeltraPlan = std::move(plan);
    ui.m.account.info->VPNAccess = vpn;
  };
  // Cases that skip this have no billing record, which is why the mail-only and free panels expect
  // neither a Status nor a Renews row.
  auto billing = [](TestUI& ui, std::string plan, std::string status, std::string end) {
    ui.m.account.billing = models::BillingStatus{};
    ui.m.account.billing->Plan = std::move(plan);
    ui.m.account.billing->Status = std::move(status);
    ui.m.account.billing->CurrentPeriodEnd = std::move(end);
  };
  const Case cases[] = {
      {"signed out", [](TestUI& ui) { ui.tokens = false; }, {"  Sign in to see your plan."}},
      {"session expired",
       [&](TestUI& ui) {
         account(ui, "pro", true);
         // The account is loaded and entitled, yet the dead session wins and the panel asks to
         // sign in.
         ui.m.account.sessionDead = true;
       },
       {"  Sign in to see your plan."}},
      {"loading", [](TestUI&) {}, {"  Loading your account\u2026"}},
      {"vpn access",
       [&](TestUI& ui) {
         // The billing record's plan is preferred to the account's: "bundle_yearly" gives "Bundle
         // Yearly" although the account says "pro". The timestamp is cut to its date.
         account(ui, "pro", true);
         billing(ui, "bundle_yearly", "active", "2025-03-01T10:00:00Z");
       },
       {"  Current   Bundle Yearly", "  Status    Active", "  Renews    2025-03-01", "",
        "  Change or cancel your plan on the web"}},
      {"mail-only plan",
       [&](TestUI& ui) { account(ui, "plus", false); },
       {"  Current   Veltra Mail Plus", "", "  Upgrade to Veltra Pro to add VPN, on the web"}},
      {"free account", [&](TestUI& ui) { account(ui, "", false); }, Join({"  Current   Free", ""}, kCheckoutRows)},
      {"billing status none in capitals",
       [&](TestUI& ui) {
         // The status is compared without regard to case, so "NONE" counts as none. That drops the
         // Renews row too, although an end date is set, while the plan of the record is still
         // named.
         account(ui, "", false);
         billing(ui, "bundle_yearly", "NONE", "2025-03-01T10:00:00Z");
       },
       Join({"  Current   Bundle Yearly", ""}, kCheckoutRows)},
      {"an unknown plan, an odd status and date",
       [&](TestUI& ui) {
         // Values the panel does not know must not break it: "mystery" falls back to Free,
         // "past_due" only gains a capital, and "soon", which is no timestamp, is shown as it
         // came.
         account(ui, "mystery", false);
         billing(ui, "", "past_due", "soon");
       },
       Join({"  Current   Free", "  Status    Past_due", "  Renews    soon", ""}, kCheckoutRows)},
  };
  for (const auto& c : cases) {
    TestUI ui;
    c.set(ui);
    EXPECT_EQ(Rows(ui.m), c.rows) << c.name;
    // A panel of one row is a bare message, to sign in or to wait for the account, and must offer
    // nothing to press. A longer one must have at least one action row.
    const bool signedIn = c.rows.size() > 1;
    EXPECT_EQ(actionRows(planInfo(ui.m)).empty(), !signedIn) << c.name;
  }
}

TEST(PlanTest, CheckoutRequestAndRefusals) {
  TestUI ui;
  // An empty account is loaded but not entitled, so the panel offers the four choices; with no
  // account it would show only the loading row.
  ui.m.account.info = models::AccountInfo{};
  openPanel(ui.m, planPanel);
  // The cursor starts on the first choice without any move.
  EXPECT_EQ(ui.Labels(Key("enter")), std::vector<std::string>{"checkout:vpn_standalone_monthly"});
  EXPECT_EQ(ui.m.overlays.panel.working, "Opening checkout");
  // A second choice while the first runs starts nothing.
  (void)ui.Send(Key("j"));
  // No answer has come, so `working` is still set and blocks the second request. The cursor did
  // move, to Yearly, and the next presses count from there.
  EXPECT_EQ(ui.Labels(Key("enter")), std::vector<std::string>{"notice:Opening checkout already in progress"});

  // This test never delivers a checkoutMsg, so it clears the mark by hand; otherwise the next
  // Enter would be refused again.
  ui.m.overlays.panel.working.clear();
  (void)ui.Send(Key("j"));
  (void)ui.Send(Key("j"));
  EXPECT_EQ(ui.Labels(Key("enter")), std::vector<std::string>{"checkout:bundle_yearly"});
  ui.m.overlays.panel.working.clear();
  (void)ui.Send(Key("j"));
  // One press leads from Bundle Yearly to the website row, so the cursor steps over the empty row
  // between them.
  EXPECT_EQ(ui.Labels(Key("enter")), std::vector<std::string>{"openLink:Veltra VPN plans"});

  ui.tokens = false;
  // Called directly, because a signed-out panel has no checkout row to press. The refusal must
  // come from startCheckout itself.
  EXPECT_EQ(loop::Labels(startCheckout(ui.m, models::kCheckoutPlans[0])),
            std::vector<std::string>{"notice:sign in first \u2014 press l"});
}

// Each message is sent through the UI as a finished request would be, and the labels of the
// resulting commands show what the user gets.
TEST(PlanTest, CheckoutAnswers) {
  const std::string plans = plansPageAddress();
  struct Case {
    std::string name;
    checkoutMsg msg;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"opened", {"https://pay.example/c/cs_1", "d", std::nullopt}, {"openLink:Complete your purchase in the browser"}},
      {"already subscribed",
       {"", "d", StatusErr(409, "subscription exists")},
       {"notice:you already have an active subscription", "fetchAccount"}},
      {"service failure",
       {"", "d", StatusErr(500)},
       {"notice:checkout unavailable (HTTP 500) \u2014 subscribe at " + plans}},
      {"a page in front of the service",
       {"", "d", api::StatusError{.Code = 401, .ForeignBody = true}.ToError()},
       {"notice:checkout unavailable (HTTP 401) \u2014 subscribe at " + plans}},
      {"a page's 409",
       {"", "d", api::StatusError{.Code = 409, .ForeignBody = true}.ToError()},
       {"notice:checkout unavailable (HTTP 409) \u2014 subscribe at " + plans}},
      {"script address",
       {"javascript:x", "d", std::nullopt},
       {"notice:checkout unavailable (the service sent no https:// checkout address) \u2014 subscribe at " + plans}},
      {"an option for the opener",
       {"-x", "d", std::nullopt},
       {"notice:checkout unavailable (the service sent no https:// checkout address) \u2014 subscribe at " + plans}},
      {"a local file",
       {"file:///etc/passwd", "d", std::nullopt},
       {"notice:checkout unavailable (the service sent no https:// checkout address) \u2014 subscribe at " + plans}},
      {"no host",
       {"https://", "d", std::nullopt},
       {"notice:checkout unavailable (the service sent no https:// checkout address) \u2014 subscribe at " + plans}},
      {"plain http",
       {"http://pay.example/c", "d", std::nullopt},
       {"notice:checkout unavailable (the service sent no https:// checkout address) \u2014 subscribe at " + plans}},
  };
  for (const auto& c : cases) {
    TestUI ui;
    ui.m.account.info = models::AccountInfo{};
    // Set beforehand as if a request were running, so that the check below proves that every
    // answer clears it and the panel can be used again.
    ui.m.overlays.panel.working = "Opening checkout";
    EXPECT_EQ(ui.Labels(c.msg), c.labels) << c.name;
    EXPECT_EQ(ui.m.overlays.panel.working, "") << c.name;
    EXPECT_FALSE(ui.m.account.sessionDead) << c.name;
  }

  // 401: the session is over; the panel then asks to sign in.
  TestUI ui;
  // Kept out of the table because that loop expects the session to survive, and here it must not.
  ui.m.account.info = models::AccountInfo{};
  openPanel(ui.m, planPanel);
  EXPECT_EQ(ui.Labels(checkoutMsg{"", "d", StatusErr(401)}),
            std::vector<std::string>{"notice:session expired \u2014 sign in again from the Settings pane"});
  EXPECT_TRUE(ui.m.account.sessionDead);
  // Builds the panel again from the model, so this proves that the flag reaches the content and is
  // not merely set.
  EXPECT_EQ(Rows(ui.m), Lines{"  Sign in to see your plan."});
}

}  // namespace
}  // namespace veltra::tui
