/*
 * Builds the account rows from the current model and carries them out. A row is a value with a
 * label, a command and an optional question; startAccountAction runs the command at once or hands
 * it to askConfirm with the question. Signing out takes two steps: doLogout sends the request
 * without touching the model, and afterLogout clears the session once the logoutMsg arrives.
 */
#include "ui/tui/settings/account.h"

#include <algorithm>
#include <utility>

#include "api/client.h"
#include "core/text.h"
#include "ui/tui/confirm.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/phrase.h"
#include "ui/tui/flows/recover.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/flows/totp.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/overlays/plan.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// Until the account record is known the row claims nothing: what a phrase
// would do (first one, or replacing one) is asked only once it is.
loop::Cmd accountNotKnown(model& m) {
  // A fetch already under way is not doubled: an empty command takes its place and only the notice
  // is left.
  loop::Cmd refetch = m.account.loading ? loop::Cmd() : fetchAccount(m);
  return loop::Batch(notice("the account is still loading \u2014 try again in a moment", noticeLevel::warning),
                     std::move(refetch));
}

}  // namespace

accountAction phraseAction(const model& m) {
  accountAction a;
  // confirm stays empty on this path, so startAccountAction runs accountNotKnown at once instead
  // of asking about a phrase whose state is unknown.
  if (!m.account.info) {
    a.label = "Recovery phrase" + dimStyle.Render(m.account.loading ? "  checking\u2026" : "  unknown");
    a.run = accountNotKnown;
    return a;
  }
  a.run = phraseForm;
  if (m.account.info->HasRecovery) {
    a.label = "Recovery phrase" + okStyle.Render("  generated");
    a.confirm = "Regenerate the recovery phrase? The words you have now stop working.";
  } else {
    a.label = "Recovery phrase" + warnStyle.Render("  not generated");
    a.confirm = "Generate a recovery phrase? Without one a forgotten password cannot be reset.";
  }
  return a;
}

accountAction logoutAction(const model& m) {
  accountAction a;
  a.label = errStyle.Render("Sign out");
  a.run = [](model& mm) { return mm.run.client != nullptr ? doLogout(mm) : loop::Cmd(); };
  // The wording is fixed from the tunnel state at the moment the row is built, not when the
  // question is answered.
  a.confirm = m.tunnel.link.Up ? "Sign out? The tunnel stays up, and signing back in needs your password."
                               : "Sign out? This revokes the session and deletes the stored tokens.";
  return a;
}

std::vector<accountAction> accountActions(const model& m) {
  // An expired session gets these rows too, even while a token file still exists.
  if (signedOut(m)) {
    return {{"Sign in", "", loginForm, ""},
            {"Create an account", "", registerForm, ""},
            {"Reset a forgotten password", "", recoverForm, ""}};
  }
  const bool totpOn = m.account.info && m.account.info->TotpActive;
  return {
      {"Manage Plan", "",
       [](model& mm) -> loop::Cmd {
         openPanel(mm, planPanel);
         return {};
       },
       ""},
      {totpOn ? "Turn off two-factor authentication" : "Turn on two-factor authentication", "Security",
       totpOn ? totpDisableForm : totpEnableForm, ""},
      {"Passkeys", "", openPasskeys, ""},
      phraseAction(m),
      {"Devices", "", openDevices, ""},
      logoutAction(m),
  };
}

loop::Cmd startAccountAction(model& m, const accountAction& a) {
  // Calling an empty std::function throws, so a row without a command does nothing, and no
  // question is asked for it either.
  if (!a.run) return {};
  if (a.confirm.empty()) return a.run(m);
  askConfirm(m, a.confirm, a.run);
  return {};
}

loop::Cmd accountShortcut(model& m, const accountAction& a) {
  // The check stands here because phraseAction and logoutAction build their action even when
  // signed out, and startAccountAction has to let the sign-in rows through.
  if (signedOut(m)) return notSignedIn();
  return startAccountAction(m, a);
}

loop::Cmd doLogout(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  // Captures the client pointer and not the model, so the outcome can reach the model only as a
  // logoutMsg. The client must outlive the command.
  return loop::Do("logout", [c]() -> loop::Msg {
    auto st = c->Logout();
    if (!st) return logoutMsg{clean(st.error())};
    return logoutMsg{};
  });
}

loop::Cmd afterLogout(model& m, const logoutMsg& msg) {
  endSession(m);
  // endSession leaves overlays open, so any that still show account data are closed here, whether
  // or not the service confirmed.
  closeOverlays(m);
  if (msg.err) {
    // The question promised a revocation; say plainly that it may not have
    // happened, though nothing of the session is left on this computer.
    return notice("signed out here, but the service did not confirm it: " + msg.err->Message() +
                      " \u2014 the session stays valid until it expires",
                  noticeLevel::warning);
  }
  return notice("signed out \u2014 press l to sign in again", noticeLevel::success);
}

std::vector<std::string> accountSummary(const model& m) {
  std::vector<std::string> lines;
  if (!m.account.info) return lines;
  const auto& a = *m.account.info;
  lines.push_back(row("Email", valueStyle.Render(a.Email)));
  std::string plan = a.PlanName();
  // A billing plan wins over the account record's own plan name. Its underscores become blanks
  // before titleCase, so "pro_plus" goes in as "pro plus".
  if (m.account.billing && !m.account.billing->Plan.empty()) {
    std::string p = m.account.billing->Plan;
    std::replace(p.begin(), p.end(), '_', ' ');
    plan = titleCase(p);
  }
  lines.push_back(row("Plan", (a.VPNAccess ? okStyle : errStyle).Render(plan)));
  const std::string status = billingStatus(m);
  if (!status.empty()) {
    // Case is ignored, so "ACTIVE" counts as active; any other status is drawn in errStyle.
    const bool active = core::AsciiLower(status) == "active";
    lines.push_back(row("Status", (active ? okStyle : errStyle).Render(titleCase(status))));
    if (!m.account.billing->CurrentPeriodEnd.empty()) {
      lines.push_back(row("Renews", valueStyle.Render(shortDate(m.account.billing->CurrentPeriodEnd))));
    }
  }
  return lines;
}

}  // namespace veltra::tui
