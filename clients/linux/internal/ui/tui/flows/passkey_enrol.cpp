/*
 * Takes the user from "add" to a registered passkey through a chain of form messages.
 * passkeyAddForm checks the preconditions, shows a busy form and looks for the key in a background
 * command, whose answer brings the name step. Submitting that step goes through enrolPasskey to
 * keyTurn and the finish request. The client is carried as a plain pointer through these closures,
 * so it has to outlive them, while the name and `reopen` are copied along.
 */
#include "ui/tui/flows/passkey_enrol.h"

#include <utility>

#include "api/client.h"
#include "core/text.h"
#include "passkey/passkey.h"
#include "platform/cells/width.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/flows/key_turn.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/notice.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

constexpr std::string_view kEnrolTitle = "Add a passkey";

// Closes the form and shows `err` as an error notice.
formMsg refused(const core::Error& err) {
  // The text is copied into the closure because `err` is only a reference and may be gone when
  // `done` runs.
  formMsg f;
  f.done = [text = err.Message()](model&) { return notice(text, noticeLevel::error); };
  return f;
}

formStep nameStep(api::Client* c, const std::string& description, continuation reopen) {
  const std::string fallback = passkey::DefaultName();
  formStep s;
  s.title = std::string(kEnrolTitle);
  s.caption = "This passkey signs into the VPN and into Veltra email.";
  // Cut and Pad together make the label exactly 14 cells wide: "Security key" has 12, so two
  // blanks follow before the description.
  s.notes = {labelStyle.Render(platform::cells::Pad(platform::cells::Cut("Security key", 14), 14)) +
             valueStyle.Render(description)};
  formField name;
  name.label = "Name";
  name.placeholder = fallback;
  name.value = fallback;
  s.fields = {name};
  s.submit = "enrol";
  s.working = "Enrolling";
  s.run = [c, fallback, reopen = std::move(reopen)](model&, const std::vector<std::string>& v) -> loop::Cmd {
    // The field has no validator, so it can be submitted blank: "   " trims to "" and the default
    // name is enrolled instead.
    std::string typed(core::TrimSpace(v.at(0)));
    return enrolPasskey(c, typed.empty() ? fallback : std::move(typed), reopen);
  };
  return s;
}

}  // namespace

loop::Cmd passkeyAddForm(model& m, continuation reopen) {
  if (signedOut(m)) return notSignedIn();
  if (auto st = passkey::Available(); !st) {
    return notice(clean(passkey::ToolMissingError(st.error())).Message(), noticeLevel::error);
  }
  // Listing the keys runs a tool: off the loop, behind a busy form, so a
  // tool that hangs never freezes the screen.
  api::Client* c = m.run.client;
  showLoadingForm(m, std::string(kEnrolTitle), "Looking for your security key");
  return formCommand(m, loop::Do("passkeyDevices", [c, reopen = std::move(reopen)]() -> loop::Msg {
                       auto devices = passkey::Devices();
                       if (!devices) return refused(clean(passkey::Describe(devices.error())));
                       formMsg f;
                       // Only the first key is described, and front() relies on a successful
                       // Devices() holding at least one entry.
                       f.next = nameStep(c, clean(devices->front().Description), reopen);
                       return f;
                     }));
}

loop::Cmd enrolPasskey(api::Client* c, std::string name, continuation reopen) {
  if (c == nullptr) return noAccountService();
  return loop::Do("passkeyRegisterBegin", [c, name = std::move(name), reopen = std::move(reopen)]() -> loop::Msg {
    auto options = c->PasskeyRegisterBegin();
    // Unlike `refused`, this leaves the form open with the error, so the name can be submitted
    // again.
    if (!options) return formFailed(core::Error("passkey challenge: " + clean(options.error()).Message()));
    return keyTurn({"Enrolling", "passkeyRegister", "passkeyRegisterFinish"}, std::move(*options), passkey::Register,
                   [c, name, reopen](const std::string& credential) -> loop::Msg {
                     if (auto fin = c->PasskeyRegisterFinish(credential, name); !fin) {
                       return formFailed(clean(fin.error()));
                     }
                     formMsg done;
                     done.done = [name, reopen](model& m) {
                       // Called on a line of its own because the order in which Batch's arguments
                       // are evaluated is unspecified; this way `reopen` is done with the model
                       // before fetchAccount gets it.
                       loop::Cmd back = reopen(m);
                       return loop::Batch(notice("passkey added: " + name, noticeLevel::success), fetchAccount(m),
                                          std::move(back));
                     };
                     return done;
                   });
  });
}

}  // namespace veltra::tui
