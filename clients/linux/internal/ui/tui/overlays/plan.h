// The plan panel: the account's plan and billing status, then either the
// web page that manages an existing plan or the four checkout choices. A
// checkout asks the service for a checkout page and opens it in the
// browser; payment happens there.
//
//   openPanel(m, planPanel);
//   loop::Cmd c = startCheckout(m, models::kCheckoutPlans[0]);   // "Opening checkout" until checkoutMsg
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "models/account.h"
#include "platform/loop/cmd.h"
#include "ui/tui/overlays/info_panel.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The answer of one checkout request; `url` is already sanitised.
struct checkoutMsg {
  std::string url;
  std::string plan;  // the chosen plan's description
  std::optional<core::Error> err;
};

// The plan panel's content.
infoPanel planInfo(const model& m);
// The account is loaded and has VPN access, or is on the mail-only plan.
bool entitled(const model& m);
// Refused while signed out; else "Opening checkout" and the request.
loop::Cmd startCheckout(model& m, const models::CheckoutPlan& plan);
// 401 expires the session, 409 is an active subscription (the account is
// fetched anew), any other failure names the plans page; an address that
// is not https:// is refused; else it is opened in the browser.
loop::Cmd afterCheckout(model& m, const checkoutMsg& msg);
// The billing record's status; empty without one or when it is "none".
std::string billingStatus(const model& m);
// Only an https:// address goes to the browser: anything else from the
// service (javascript:, file:, an option for the opener) is refused.
bool checkoutAddressOK(std::string_view url);

// The web app's plan page and the service's VPN plans page.
std::string planPageAddress();
std::string plansPageAddress();

}  // namespace veltra::tui
