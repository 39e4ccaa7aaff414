/*
 * Builds the forms that turn two-factor sign-in on and off. Turning it on shows a loading form,
 * then one command reads the account and asks for a setup, and its message brings the verify step
 * as the form's next step. Turning it off shows its form at once and sends nothing until a code is
 * submitted. Both code steps come from codeStep and differ there only in the request, the closing
 * notice and its level.
 */
#include "ui/tui/flows/totp.h"

#include <memory>
#include <string>
#include <utility>

#include "api/client.h"
#include "platform/cells/width.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/shown_secret.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

constexpr std::string_view kTotpTitle = "Two-factor authentication";

// Cut comes before Pad, so each label fills ten cells: "Secret" gets four blanks and "URI" seven,
// and the values beside them start in one column.
std::string label(std::string_view text) {
  return labelStyle.Render(platform::cells::Pad(platform::cells::Cut(text, 10), 10));
}

// A code step whose request is `call`; success closes the form with the
// notice and a fresh account.
formStep codeStep(std::function<core::Status(api::Client&, const std::string&)> call, std::string ok,
                  noticeLevel level) {
  formStep s;
  s.fields = {codeField()};
  // Captured by value because the step outlives this call. The client pointer is read from the
  // model here, at submit, so the command below never touches the model.
  s.run = [call, ok, level](model& m, const std::vector<std::string>& v) -> loop::Cmd {
    api::Client* c = m.run.client;
    if (c == nullptr) return noAccountService();
    return loop::Do("totpCode", [c, call, code = v.at(0), ok, level]() -> loop::Msg {
      if (auto st = call(*c, code); !st) return formFailed(clean(st.error()));
      formMsg f;
      // Takes the model handed to it when the form closes, not the one seen at submit, so the
      // account fetch works on current state.
      f.done = [ok, level](model& mm) { return loop::Batch(notice(ok, level), fetchAccount(mm)); };
      return f;
    });
  };
  return s;
}

// Sanitised in place, the raw text wiped.
void cleanSecret(std::string& text) {
  // The wipe has to come before the move: assigning first would replace or release the raw text
  // without clearing it.
  std::string shown = clean(text);
  wipeText(text);
  text = std::move(shown);
}

}  // namespace

loop::Cmd totpEnableForm(model& m) {
  showLoadingForm(m, std::string(kTotpTitle), "Starting setup");
  api::Client* c = m.run.client;
  if (c == nullptr) return formCommand(m, noAccountService());
  return formCommand(m, loop::Do("totpSetup", [c]() -> loop::Msg {
                       auto account = c->GetAccount();
                       if (!account) return formFailed(clean(account.error()));
                       // With two-factor already on, the form ends in a notice and no setup is
                       // requested, so no new secret is asked for.
                       if (account->TotpActive) {
                         formMsg f;
                         f.done = [](model&) {
                           return notice("two-factor authentication is already on", noticeLevel::success);
                         };
                         return f;
                       }
                       auto setup = c->TOTPSetup();
                       if (!setup) return formFailed(clean(setup.error()));
                       cleanSecret(setup->Secret);
                       cleanSecret(setup->URI);
                       formMsg f;
                       // Built before the wipes below, because totpVerifyStep takes its texts from
                       // setup; after them it would render wiped values.
                       f.next = totpVerifyStep(*setup);
                       // From here the step's shared copy is the only one.
                       wipeText(setup->Secret);
                       wipeText(setup->URI);
                       return f;
                     }));
}

formStep totpVerifyStep(const models::TOTPSetupResponse& setup) {
  formStep s = codeStep([](api::Client& c, const std::string& code) { return c.TOTPVerify(code); },
                        "two-factor authentication is on for your whole account, VPN and email", noticeLevel::success);
  s.title = std::string(kTotpTitle);
  s.notes = {mutedStyle.Render("Add this to your authenticator app, then enter the code it shows."),
             warnStyle.Render("The same code also signs you into Veltra email."), ""};
  std::vector<std::string> shown = {label("Secret") + valueStyle.Render(setup.Secret)};
  if (!setup.URI.empty()) shown.push_back(label("URI") + dimStyle.Render(setup.URI));
  // Held through a shared pointer, so copying the step does not duplicate the secret text.
  s.secret = std::make_shared<shownSecret>(std::move(shown));
  s.submit = "turn on";
  s.working = "Verifying";
  return s;
}

loop::Cmd totpDisableForm(model& m) {
  formStep s = codeStep([](api::Client& c, const std::string& code) { return c.TOTPDisable(code); },
                        "two-factor authentication is off across your whole account", noticeLevel::warning);
  s.title = "Turn off two-factor authentication";
  s.caption = "This removes 2FA from your whole Veltra account, email included.";
  s.notes = {warnStyle.Render("Your mailbox will be protected by password only.")};
  s.submit = "turn off";
  s.working = "Disabling";
  showForm(m, s);
  return input::TextInput::Blink();
}

}  // namespace veltra::tui
