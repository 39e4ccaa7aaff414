/*
 * Signs a user in or registers one, with a code or a security key as the second factor. Each
 * form's run closure makes the local checks and returns a loop::Do command, which calls the
 * service without the model and answers with a formMsg. When Login asks for more, secondFactorStep
 * takes over with the temporary token and passes it to passkeySignIn if a key is used. Success on
 * each path ends in a continuation that gets the model, which for both forms here is afterSignIn.
 */
#include "ui/tui/flows/signin.h"

#include <utility>

#include <fmt/format.h>

#include "api/client.h"
#include "api/errors.h"
#include "config/validate.h"
#include "passkey/passkey.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/key_turn.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// The check may be null, as for the confirmation field, which is compared on submit instead.
formField passwordField(fieldCheck check) {
  formField f;
  f.label = "Password";
  f.mask = true;
  f.validate = std::move(check);
  return f;
}

formStep signInStep() {
  formStep s;
  s.title = "Sign in";
  s.caption = "Your password stays here: only a hash derived from it is sent.";
  // Signing in asks only for a non-empty password; the rules for a new one apply in registerForm.
  s.fields = {emailField(), passwordField(requiredField("password"))};
  s.submit = "sign in";
  s.working = "Authenticating";
  s.run = [](model& m, const std::vector<std::string>& v) -> loop::Cmd {
    api::Client* c = m.run.client;
    if (c == nullptr) return noAccountService();
    return loop::Do("login", [c, email = v.at(0), password = v.at(1)]() -> loop::Msg {
      auto r = c->Login(email, password);
      if (!r) return formFailed(signInError(clean(r.error())));
      // Success has two forms: a value inside means that a second factor is still due, an empty
      // optional that the sign-in is complete.
      if (r->has_value()) {
        formMsg f;
        f.next = secondFactorStep(c, **r, afterSignIn);
        return f;
      }
      return formFinished(afterSignIn);
    });
  };
  return s;
}

}  // namespace

loop::Cmd loginForm(model& m) {
  showForm(m, signInStep());
  return input::TextInput::Blink();
}

loop::Cmd registerForm(model& m) {
  formStep s;
  s.title = "Create your Veltra account";
  s.caption = "One account for the VPN and for Veltra email.";
  formField confirm = passwordField(nullptr);
  confirm.label = "Confirm";
  s.fields = {emailField(), passwordField(config::ValidatePassword), confirm};
  s.submit = "create account";
  s.working = "Creating account";
  s.run = [](model& mm, const std::vector<std::string>& v) -> loop::Cmd {
    // Runs before the client is looked at, so a mismatch is reported even without a service and
    // sends nothing.
    if (v.at(1) != v.at(2)) return formError(core::Error("passwords do not match"));
    api::Client* c = mm.run.client;
    if (c == nullptr) return noAccountService();
    return loop::Do("register", [c, email = v.at(0), password = v.at(1)]() -> loop::Msg {
      if (auto st = c->Register(email, password); !st) return formFailed(clean(st.error()));
      return formFinished(afterSignIn);
    });
  };
  showForm(m, s);
  return input::TextInput::Blink();
}

// The code form is the default, so an answer with no methods, or only unknown ones such as "sms",
// still gets a field to type in. Only a key without a code replaces it; with both, the key becomes
// an extra action.
formStep secondFactorStep(api::Client* c, const models::LoginResponse& answer, continuation done) {
  const bool code = answer.HasTOTP();
  const bool key = answer.HasWebAuthn();
  formStep s;
  s.title = "Two-factor authentication";
  s.caption = "Enter the code from your authenticator app.";
  s.fields = {codeField()};
  s.submit = "verify";
  s.working = "Verifying";
  s.run = [c, temp = answer.TempToken, done](model&, const std::vector<std::string>& v) -> loop::Cmd {
    if (c == nullptr) return noAccountService();
    // The validator has passed: the code is 6 to 8 digits once trimmed.
    const std::string typed = config::ValidateTOTPCode(v.at(0)).value_or(v.at(0));
    return loop::Do("login2fa", [c, temp, typed, done]() -> loop::Msg {
      if (auto st = c->Login2FA(temp, typed); !st) return formFailed(clean(st.error()));
      return formFinished(done);
    });
  };
  if (key && code) {
    s.actions = {
        {"ctrl+k", "use your security key", [c, answer, done](model&) { return passkeySignIn(c, answer, done); }}};
  } else if (key) {
    s.caption = "This account signs in with a security key.";
    // With no fields left there is nothing to validate, and submitting goes straight to the key.
    s.fields.clear();
    s.submit = "touch your security key";
    s.run = [c, answer, done](model&, const std::vector<std::string>&) { return passkeySignIn(c, answer, done); };
  }
  return s;
}

loop::Cmd passkeySignIn(api::Client* c, const models::LoginResponse& answer, continuation done) {
  if (c == nullptr) return noAccountService();
  return loop::Do("passkeyBegin", [c, temp = answer.TempToken, done]() -> loop::Msg {
    // The tools are checked before the service is asked, so a machine without them makes no
    // request and keeps its terminal.
    if (auto st = passkey::Available(); !st) return formFailed(passkey::ToolMissingError(st.error()));
    auto options = c->WebAuthnBegin(temp);
    if (!options) return formFailed(clean(options.error()));
    return keyTurn({"Verifying", "passkeyAssert", "passkeyFinish"}, std::move(*options), passkey::Assert,
                   [c, temp, done](const std::string& assertion) -> loop::Msg {
                     // The finish request carries the same temporary token as the begin request.
                     if (auto fin = c->WebAuthnFinish(temp, assertion); !fin) return formFailed(clean(fin.error()));
                     return formFinished(done);
                   });
  });
}

// Used for the password step only. A refused code or key keeps its plain message, as the password
// was already accepted by then.
core::Error signInError(const core::Error& err) {
  if (!api::IsServiceStatus(err, 401)) return err;
  return core::Error::WrapAs(
      fmt::format("{} \u2014 Reset a forgotten password on this pane uses your 12 words", err.Message()), err);
}

// The state left from the old session is reset before the fetches are built from the model.
loop::Cmd afterSignIn(model& m) {
  m.account.sessionDead = false;
  m.settings.cursor = 0;
  return loop::Batch(notice("signed in", noticeLevel::success), fetchAccount(m), fetchServers(m));
}

}  // namespace veltra::tui
