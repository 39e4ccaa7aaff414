/*
 * Builds the plan panel's rows from the account and billing data, and carries a chosen plan
 * through checkout. A checkout row runs startCheckout, whose command asks the service for an
 * address and answers with checkoutMsg; afterCheckout then opens the address or explains the
 * refusal. Between the two, the panel's working text marks the request as under way, so each
 * outcome has to clear it. Accounts that already have a plan get a link to the web page instead of
 * checkout rows.
 */
#include "ui/tui/overlays/plan.h"

#include <algorithm>
#include <utility>

#include "api/client.h"
#include "core/text.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/kit/site.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"
#include "veltra/build_settings.h"

namespace veltra::tui {

namespace {

std::string planName(const model& m) {
  if (m.account.billing && !m.account.billing->Plan.empty()) {
    std::string p = m.account.billing->Plan;
    std::replace(p.begin(), p.end(), '_', ' ');
    return titleCase(p);
  }
  return m.account.info->PlanName();
}

// "bundle-monthly" -> "Bundle Monthly".
std::string choiceText(std::string_view arg) {
  std::string a(arg);
  std::replace(a.begin(), a.end(), '-', ' ');
  return titleCase(a);
}

loop::Cmd unavailable(const std::string& why) {
  return notice("checkout unavailable (" + why + ") \u2014 subscribe at " + plansPageAddress(), noticeLevel::error);
}

}  // namespace

std::string planPageAddress() {
  // Trailing slashes are dropped so that one slash, not two, stands before "app" even if the
  // setting ends in one.
  std::string base(settings::kWebApp);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/app/config/plan";
}

std::string plansPageAddress() { return sitePage("/vpn/pricing/"); }

// Missing billing and a status of "none" in any letter case both give empty text. A non-empty
// result therefore means billing is present, which planInfo relies on when it reads the period
// end.
std::string billingStatus(const model& m) {
  if (!m.account.billing || core::AsciiLower(m.account.billing->Status) == "none") return "";
  return m.account.billing->Status;
}

// False until the account has loaded. A "plus" plan counts even without VPN access, and planInfo
// then words its row as an upgrade.
bool entitled(const model& m) {
  return m.account.info && (m.account.info->VPNAccess || m.account.info->VeltraPlan == "plus");
}

infoPanel planInfo(const model& m) {
  infoPanel p;
  p.title = "Plan";
  p.caption = "Prices are shown on the secure Stripe checkout page.";
  p.hints = {hint(kListMove), hint(kPanelRun, "choose"), hint(kPanelBack)};
  if (signedOut(m)) {
    p.rows = {{"", warnStyle.Render("Sign in to see your plan."), "", nullptr}};
    return p;
  }
  if (!m.account.info) {
    p.rows = {{"", "Loading your account\u2026", "", nullptr}};
    return p;
  }
  p.rows.push_back({"Current", valueStyle.Render(planName(m)), "", nullptr});
  if (const std::string status = billingStatus(m); !status.empty()) {
    p.rows.push_back({"Status", valueStyle.Render(titleCase(status)), "", nullptr});
    if (!m.account.billing->CurrentPeriodEnd.empty()) {
      p.rows.push_back({"Renews", valueStyle.Render(shortDate(m.account.billing->CurrentPeriodEnd)), "", nullptr});
    }
  }
  p.rows.emplace_back();
  if (entitled(m)) {
    p.rows.push_back({"",
                      m.account.info->VPNAccess ? "Change or cancel your plan on the web"
                                                : "Upgrade to Veltra Pro to add VPN, on the web",
                      "", [](model&) { return openLink("Manage your plan", planPageAddress()); }});
    return p;
  }
  for (const models::CheckoutPlan& c : models::kCheckoutPlans) {
    // The action refers to the entry in kCheckoutPlans, which outlives the panel. The loop must
    // keep binding c by reference; a per-turn copy would be gone by the time the row is run.
    p.rows.push_back(
        {"", pad(choiceText(c.Arg), 18), std::string(c.Desc), [&c](model& mm) { return startCheckout(mm, c); }});
  }
  p.rows.emplace_back();
  p.rows.push_back({"", "Subscribe on the website instead", "",
                    [](model&) { return openLink("Veltra VPN plans", plansPageAddress()); }});
  return p;
}

loop::Cmd startCheckout(model& m, const models::CheckoutPlan& plan) {
  if (signedOut(m)) return notSignedIn();
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  // While this text is set the panel refuses to run another row. An address left from an earlier
  // attempt is dropped so it can't be taken for the new one.
  m.overlays.panel.working = "Opening checkout";
  m.overlays.panel.byHand.clear();
  return loop::Do("checkout:" + std::string(plan.Key),
                  [c, key = std::string(plan.Key), desc = std::string(plan.Desc)]() -> loop::Msg {
                    auto url = c->CreateCheckout(key);
                    if (!url) return checkoutMsg{"", desc, clean(url.error())};
                    return checkoutMsg{clean(*url), desc, std::nullopt};
                  });
}

bool checkoutAddressOK(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return !url.starts_with('-') && url.starts_with(scheme) && url.size() > scheme.size();
}

loop::Cmd afterCheckout(model& m, const checkoutMsg& msg) {
  // Cleared before any branch, so the rows can be run again after a failure as well.
  m.overlays.panel.working.clear();
  if (msg.err) {
    if (api::IsServiceStatus(*msg.err, 401)) {
      m.account.sessionDead = true;
      return notice("session expired \u2014 sign in again from the Settings pane", noticeLevel::warning);
    }
    // An existing subscription is good news here, not an error; the fetch lets the panel show the
    // plan it had missed.
    if (api::IsServiceStatus(*msg.err, 409)) {
      return loop::Batch(notice("you already have an active subscription", noticeLevel::success), fetchAccount(m));
    }
    return unavailable(msg.err->Message());
  }
  // Checked before the opener sees it, so an empty or non-https answer becomes a notice with the
  // pricing page's address.
  if (!checkoutAddressOK(msg.url)) return unavailable("the service sent no https:// checkout address");
  return openLink("Complete your purchase in the browser", msg.url);
}

}  // namespace veltra::tui
