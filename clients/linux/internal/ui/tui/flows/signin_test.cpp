// Sign-in, registration and two-factor setup: the steps each answer leads
// to, the checks made before any request, and the flows run end to end
// against the local test service (the commands run here, their answers fed
// back through Update).
#include "ui/tui/flows/signin.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client_testing.h"
#include "testing/support/support.h"
#include "ui/tui/flows/flow_testing.h"
#include "ui/tui/flows/totp.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::StatusErr;
using testutil::Submit;
using testutil::TestUI;

TEST(SecondFactor, StepsForEachAnswer) {
  struct Case {
    std::vector<std::string> methods;
    size_t fields;
    size_t actions;
    const char* caption;
  };
  const Case cases[] = {
      {{}, 1, 0, "Enter the code from your authenticator app."},
      {{"totp", "webauthn"}, 1, 1, "Enter the code from your authenticator app."},
      {{"webauthn"}, 0, 0, "This account signs in with a security key."},
      {{"sms"}, 1, 0, "Enter the code from your authenticator app."},
  };
  for (const auto& c : cases) {
    models::LoginResponse r;
    r.Requires2FA = true;
    r.TempToken = "tmp-1";
    r.MFAMethods = c.methods;
    const formStep s = secondFactorStep(nullptr, r, afterSignIn);
    EXPECT_EQ(s.fields.size(), c.fields);
    EXPECT_EQ(s.actions.size(), c.actions);
    EXPECT_EQ(s.caption, c.caption);
    EXPECT_TRUE(s.run);
    if (c.actions == 1) {
      EXPECT_EQ(s.actions[0].key, "ctrl+k");
    }
  }
}

TEST(SignInError, OnlyARejectionGetsTheAdvice) {
  EXPECT_EQ(signInError(StatusErr(401, "invalid credentials")).Message(),
            "invalid credentials \u2014 Reset a forgotten password on this "
            "pane uses your 12 words");
  EXPECT_EQ(signInError(core::Error::Wrap("login", StatusErr(401))).Message(),
            "login: HTTP 401 \u2014 Reset a forgotten password on this pane "
            "uses your 12 words");
  EXPECT_EQ(signInError(StatusErr(500, "down")).Message(), "down");
  // A page in front of the service with that status says nothing of the
  // password.
  EXPECT_EQ(signInError(api::StatusError{.Code = 401, .ForeignBody = true}.ToError()).Message(), "HTTP 401");
  // Still the service's answer underneath.
  EXPECT_EQ(api::AsStatusError(signInError(StatusErr(401)))->Code, 401);
}

TEST(Register, ChecksBeforeAnyRequest) {
  TestUI ui;
  (void)registerForm(ui.m);
  EXPECT_FALSE(Submit(ui.m, {"user@veltra.test", "short", "short"}));
  EXPECT_EQ(ui.m.form.errText, "password must be at least 8 characters");
  EXPECT_EQ(ui.m.form.cursor, 1);
  (void)registerForm(ui.m);
  const loop::Cmd c = Submit(ui.m, {"user@veltra.test", "longenough", "longenougH"});
  EXPECT_EQ(c.Label(), "formError");  // no request
  (void)ui.Send(c.Run());
  EXPECT_EQ(ui.m.form.errText, "passwords do not match");
  EXPECT_EQ(ui.m.form.step.title, "Create your Veltra account");
  (void)loginForm(ui.m);
  EXPECT_FALSE(Submit(ui.m, {"user@veltra.test", ""}));
  EXPECT_EQ(ui.m.form.errText, "password cannot be empty");
}

TEST(SecurityKey, MissingToolsAreNamedWithTheInstallHint) {
  veltra::testing::TempDir empty;
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", empty.path().c_str(), 1);
  api::Client c{testutil::Unreachable()};
  models::LoginResponse r;
  r.TempToken = "tmp-1";
  r.MFAMethods = {"webauthn"};
  const loop::Msg msg = passkeySignIn(&c, r, afterSignIn).Run();
  setenv("PATH", saved.c_str(), 1);
  const formMsg* f = msg.As<formMsg>();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->err);
  EXPECT_FALSE(f->then);  // the terminal is not handed over
  EXPECT_EQ(f->err->Message(),
            "libfido2 tools not installed: fido2-token not found in PATH.\n  "
            "Install it with: apt install fido2-tools "
            "| dnf install fido2-tools | pacman -S libfido2");
}

// The flows against the service, with the real login hash and an
// in-memory token file; only the account flows' own requests, the notices
// and the account fetch are run.
class FlowTest : public testutil::FlowFixture {
 protected:
  void Drive(loop::Cmd first) {
    FlowFixture::Drive(std::move(first),
                       "^(login|login2fa|register|logout|totpSetup|totpCode|formError|fetchAccount|notice:.*)$");
  }
};

TEST_F(FlowTest, RegisterTurnOnTwoFactorThenSignInWithACode) {
  (void)registerForm(ui.m);
  const loop::Cmd reg = Submit(ui.m, {" New.User@Veltra.Test ", "correct horse", "correct horse"});
  ASSERT_EQ(reg.Label(), "register") << ui.m.form.errText;
  Drive(reg);
  EXPECT_EQ(ui.m.notice.text, "signed in") << ui.m.form.errText;
  EXPECT_FALSE(ui.m.form.open);
  ASSERT_TRUE(tokens_.Get());
  ASSERT_TRUE(ui.m.account.info);
  EXPECT_EQ(ui.m.account.info->Email, "new.user@veltra.test");

  // Two-factor on: a code the service refuses, then a good one.
  Drive(totpEnableForm(ui.m));
  ASSERT_TRUE(ui.m.form.open) << ui.m.form.errText;
  EXPECT_EQ(ui.m.form.step.submit, "turn on");
  ASSERT_TRUE(ui.m.form.step.secret);
  EXPECT_NE(ui.m.form.step.secret->lines().at(0).find("Secret"), std::string::npos);
  Drive(Submit(ui.m, {"1234567"}));  // 7 digits: passes here, the service wants 6
  EXPECT_EQ(ui.m.form.errText, "invalid code");
  ui.m.form.inputs[0].SetValue("");
  Drive(Submit(ui.m, {"123456"}));
  EXPECT_FALSE(ui.m.form.open);
  EXPECT_EQ(ui.m.notice.text, "two-factor authentication is on for your whole account, VPN and email");
  ASSERT_TRUE(ui.m.account.info);
  EXPECT_TRUE(ui.m.account.info->TotpActive);
  // Asked again, the flow sees it is on and stops.
  Drive(totpEnableForm(ui.m));
  EXPECT_FALSE(ui.m.form.open);
  EXPECT_EQ(ui.m.notice.text, "two-factor authentication is already on");

  Drive(doLogout(ui.m));
  EXPECT_EQ(ui.m.notice.text, "signed out \u2014 press l to sign in again");
  EXPECT_FALSE(tokens_.Get());

  // The wrong password, then the right one and a second factor.
  (void)loginForm(ui.m);
  Drive(Submit(ui.m, {"NEW.user@veltra.test ", "wrong horse"}));
  EXPECT_EQ(ui.m.form.errText,
            "invalid credentials \u2014 Reset a forgotten "
            "password on this pane uses your 12 words");
  ui.m.form.inputs[1].SetValue("");
  Drive(Submit(ui.m, {"", "correct horse"}));
  ASSERT_EQ(ui.m.form.step.title, "Two-factor authentication");
  EXPECT_FALSE(Submit(ui.m, {"12345"}));
  EXPECT_EQ(ui.m.form.errText, "invalid code: must be 6-8 digits");
  ui.m.form.inputs[0].SetValue("");
  Drive(Submit(ui.m, {"654321"}));
  EXPECT_EQ(ui.m.notice.text, "signed in");
  EXPECT_TRUE(tokens_.Get());

  // What went over the wire: the normalised address and a hash, never the
  // password.
  auto sent = svc_->RequestsTo("/api/v1/auth/login");
  sent.push_back(svc_->RequestsTo("/api/v1/auth/register").at(0));
  for (const auto& r : sent) {
    EXPECT_NE(r.body.find("\"email\":\"new.user@veltra.test\""), std::string::npos) << r.body;
    EXPECT_TRUE(std::regex_search(r.body, std::regex("\"login_hash\":\"[0-9a-f]{48}\""))) << r.body;
    EXPECT_EQ(r.body.find("horse"), std::string::npos) << r.body;
  }
  EXPECT_EQ(svc_->RequestsTo("/api/v1/auth/login").size(), 2u);
  EXPECT_EQ(svc_->RequestsTo("/api/v1/auth/login/2fa").size(),
            1u);  // the 5-digit code was never sent

  // Off again with a current code.
  Drive(totpDisableForm(ui.m));
  Drive(Submit(ui.m, {"111111"}));
  EXPECT_EQ(ui.m.notice.text, "two-factor authentication is off across your whole account");
  EXPECT_FALSE(ui.m.account.info->TotpActive);
}

TEST_F(FlowTest, ABrokenServiceAnswerSavesNothing) {
  tokens_.tokens.reset();
  const veltra::testing::ScriptedAnswer answers[] = {
      {.method = "POST",
       .path = "/api/v1/auth/login",
       .status = 200,
       .body = "<html>gateway</html>",
       .headers = {{"Content-Type", "text/html"}}},
      {.method = "POST", .path = "/api/v1/auth/login", .status = 200, .body = ""},
      {.method = "POST", .path = "/api/v1/auth/login", .status = 500, .body = "<html>oops</html>"},
      {.method = "POST",
       .path = "/api/v1/auth/login",
       .status = 200,
       .body = "{\"access_token\":\"\",\"refresh_token\":\"\"}"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.body);
    ASSERT_TRUE(svc_->Script(a));
    (void)loginForm(ui.m);
    Drive(Submit(ui.m, {"user@veltra.test", "correct horse"}));
    EXPECT_TRUE(ui.m.form.open);
    EXPECT_FALSE(ui.m.form.errText.empty());
    EXPECT_TRUE(ui.m.form.working.empty());
    EXPECT_FALSE(tokens_.Get());
    EXPECT_NE(ui.m.notice.text, "signed in");
  }
}

TEST_F(FlowTest, AFailedRevocationIsAWarning) {
  tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/logout", 500, R"({"error":"storage down"})"));
  Drive(doLogout(ui.m));
  EXPECT_EQ(ui.m.notice.level, noticeLevel::warning);
  EXPECT_NE(ui.m.notice.text.find("storage down"), std::string::npos) << ui.m.notice.text;
  EXPECT_FALSE(tokens_.Get());  // gone from this computer all the same
}

}  // namespace
}  // namespace veltra::tui
