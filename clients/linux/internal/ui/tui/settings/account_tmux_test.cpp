// The account flows and the Settings pane in the built program, driven by
// real key bytes in tmux against the local test service: what the screen
// says, what reached the service and what was left in config.json and the
// token file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/app/app_tmux_testing.h"

namespace veltra::tui {
namespace {

// Drives the pane by key presses alone, so the counts given to Down depend on which rows are
// shown. Signed out, three account rows come first; signed in, there are six.
class AccountTmuxTest : public testutil::AppTmuxFixture {
 protected:
  // Settings, with the keys in its content.
  void OpenSettings() {
    ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
    // The canary row stands below the account rows, so waiting for it shows that the pane has been
    // drawn before the next key is sent.
    Keys({"3"});
    ASSERT_TRUE(tmux().WaitFor("Warrant canary")) << Dump();
    // Moves from the header into the content, where the cursor stands on the first row. Later
    // counts start from there.
    Keys({"Down"});
  }
  void Down(int n) {
    for (int i = 0; i < n; ++i) Keys({"Down"});
  }
};

TEST_F(AccountTmuxTest, SignedOutPaneAndRegistrationChecks) {
  StartService();
  StartApp(80, 30);
  OpenSettings();
  ASSERT_TRUE(tmux().WaitFor("Not signed in.")) << Dump();
  for (const char* row : {"Sign in", "Create an account", "Reset a forgotten password", "Compatibility settings",
                          "Support", "Privacy policy", "Terms of service", "Version"}) {
    EXPECT_TRUE(tmux().WaitFor(row)) << row << Dump();
  }
  // One below Sign in is Create an account.
  Down(1);
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Create your Veltra account")) << Dump();
  Text("new@veltra.test");
  Keys({"Tab"});
  // The two entries match, so the length check alone can refuse them.
  Text("short");
  Keys({"Tab"});
  Text("short");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("password must be at least 8 characters")) << Dump();
  // The focus went back to the password: make it long, leave the
  // confirmation short.
  Text("andlonger");
  // The password field now holds shortandlonger, 14 characters, while the confirmation is still
  // the five of short. The length passes and the comparison fails.
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("passwords do not match")) << Dump();
  // Both refusals came from the form itself, before anything was sent.
  EXPECT_TRUE(svc_->RequestsTo("/api/v1/auth/register").empty());
  Keys({"Escape"});
  EXPECT_TRUE(tmux().WaitFor("cancelled")) << Dump();
}

TEST_F(AccountTmuxTest, SignInWithASecondFactor) {
  StartService();
  // Replies scripted for one path are used in the order they are added: the first attempt is
  // refused, the second is asked for a code.
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/login", 401, R"({"error":"invalid credentials"})"));
  // The empty tokens are not a sign-in: requires_2fa sends the form on to the code step, and
  // temp_token stands for the half-finished login.
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/login", 200,
                           R"({"access_token":"","refresh_token":"","requires_2fa":true,"temp_token":"tmp-1",)"
                           R"("mfa_methods":["totp"]})"));
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/login/2fa", 200,
                           R"({"access_token":"at-2fa","refresh_token":"rt-2fa","requires_2fa":false})"));
  StartApp(120, 30);  // the advice after a refusal is a long line
  ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
  Keys({"l"});
  ASSERT_TRUE(tmux().WaitFor("Your password stays here: only a hash derived from it is sent.")) << Dump();
  // The spaces and capitals are deliberate. The request bodies checked below must carry the
  // address trimmed and in lower case.
  Text(" User@Veltra.Test ");
  Keys({"Tab"});
  Text("hunter2hunter2");
  Keys({"Enter"});
  ASSERT_TRUE(
      tmux().WaitFor("invalid credentials \u2014 Reset a forgotten "
                     "password on this pane uses your 12 words"))
      << Dump();
  // The form keeps its fields after a refusal, so Enter alone sends the same address and password
  // again.
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Enter the code from your authenticator app.")) << Dump();
  // Five digits are below the minimum of six, so the code is refused without a request.
  Text("12345");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("invalid code: must be 6-8 digits")) << Dump();
  EXPECT_TRUE(svc_->RequestsTo("/api/v1/auth/login/2fa").empty());
  // Added to the five digits still in the field, this makes 123456, the code looked for in the
  // request at the end.
  Text("6");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("signed in")) << Dump();
  // Polled, because the notice on the screen does not by itself prove that the token file has been
  // written.
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return HasTokens(); }));
  const auto logins = svc_->RequestsTo("/api/v1/auth/login");
  ASSERT_EQ(logins.size(), 2u);
  // The refused attempt is checked as well as the accepted one: each must carry the hash and no
  // part of the typed password.
  for (const auto& r : logins) {
    EXPECT_NE(r.body.find("\"email\":\"user@veltra.test\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"login_hash\":\""), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("hunter2"), std::string::npos) << r.body;
  }
  ASSERT_EQ(svc_->RequestsTo("/api/v1/auth/login/2fa").size(), 1u);
  EXPECT_NE(svc_->RequestsTo("/api/v1/auth/login/2fa")[0].body.find("\"code\":\"123456\""), std::string::npos);
}

TEST_F(AccountTmuxTest, KillSwitchAndDnsServerThroughThePane) {
  StartService();
  StartApp(80, 30);
  OpenSettings();
  // Past the three signed-out account rows to Compatibility settings, the first row of the App
  // block.
  Down(3);
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Everything that changes how the tunnel behaves.")) << Dump();
  Keys({"Enter"});  // the kill switch, first on this page
  ASSERT_TRUE(tmux().WaitFor("kill switch off: if the tunnel drops, traffic leaves in the clear")) << Dump();
  EXPECT_NE(ConfigText().find("\"kill_switch\": false"), std::string::npos) << ConfigText();

  // From the kill switch, at the top of the page, to the DNS server row.
  Down(4);
  Keys({"Enter"});  // the DNS server's list
  ASSERT_TRUE(tmux().WaitFor("> Veltra DNS  10.0.0.1")) << Dump();
  // The list opens on the stored preset, and four below it is the entry with an empty value, which
  // opens the editor.
  Down(4);
  Keys({"Enter"});  // Custom: the editor
  Text("1.2.3");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("invalid DNS server \"1.2.3\": must be an IP address, e.g. 10.0.0.1")) << Dump();
  // A refused value is undone in memory and not saved, so the file must not contain it.
  const std::string before = ConfigText();
  EXPECT_EQ(before.find("1.2.3"), std::string::npos) << before;

  // Saving closed the editor even though the value was refused. The cursor is still on the DNS row
  // and the stored preset is unchanged, so the same keys lead to Custom again.
  Keys({"Enter"});
  Down(4);
  Keys({"Enter"});
  // The leading space must be gone from the file, which holds the bare address, while the notice
  // adds the name of the preset it matches.
  Text(" 1.1.1.1");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("DNS server = Cloudflare (1.1.1.1)")) << Dump();
  EXPECT_NE(ConfigText().find("\"dns_server\": \"1.1.1.1\""), std::string::npos) << ConfigText();
  // The second save writes the earlier change along with its own, so the kill switch must still be
  // off.
  EXPECT_NE(ConfigText().find("\"kill_switch\": false"), std::string::npos) << ConfigText();
}

// The account push fails right after the kill switch went off: the
// warning stays to be read, and the push's failure follows it.
TEST_F(AccountTmuxTest, APushThatFailsWaitsBehindTheKillSwitchWarning) {
  StartService();
  // The local save succeeds and only the push to the account is refused.
  ASSERT_TRUE(svc_->Script("PUT", "/api/v1/account/settings", 503, R"({"error":"maintenance"})"));
  // Signing in comes before the start, so the program comes up with an account to push to.
  SignIn();
  StartApp(80, 30);
  ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
  // Goes through the command line instead of the pane, and meets the same save, warning and push.
  Keys({":"});
  Text("settings kill-switch off");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("kill switch off: if the tunnel drops, traffic leaves in the clear")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("saved locally, not synced to your account: maintenance")) << Dump();
}

TEST_F(AccountTmuxTest, TwoFactorOnThenSignOut) {
  StartService();
  SignIn();
  StartApp(80, 30);
  OpenSettings();
  // The address comes with the account record, which also decides whether the two-factor row turns
  // it on or off.
  ASSERT_TRUE(tmux().WaitFor("user@veltra.test")) << Dump();
  Down(1);
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Add this to your authenticator app, then enter the code it shows.")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("otpauth://totp/")) << Dump();
  Text("1234567");  // seven digits pass here; the service wants six
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("invalid code")) << Dump();
  // The refused code stays in the field, so its seven digits are deleted one by one before the
  // right one is typed.
  for (int i = 0; i < 7; ++i) Keys({"BSpace"});
  Text("123456");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("two-factor authentication is on for your whole account, VPN and email")) << Dump();
  // The row changes its wording once the account record shows the new state.
  ASSERT_TRUE(tmux().WaitFor("Turn off two-factor authentication")) << Dump();

  Keys({"o"});
  // No tunnel is up in this test, so the question is the one that speaks of revoking the session.
  ASSERT_TRUE(
      tmux().WaitFor("Sign out? This revokes the session and deletes "
                     "the stored tokens.  [y/n]"))
      << Dump();
  Keys({"y"});
  ASSERT_TRUE(tmux().WaitFor("signed out \u2014 press l to sign in again")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("Not signed in.")) << Dump();
  EXPECT_FALSE(HasTokens());
  EXPECT_EQ(svc_->RequestsTo("/api/v1/auth/logout").size(), 1u);
}

TEST_F(AccountTmuxTest, SecurityKeySignInHandsTheTerminalOver) {
  // Fake tools first on the search path: a key list with no key on it.
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  for (const char* tool : {"fido2-token", "fido2-assert", "fido2-cred"}) {
    // Each fake tool adds its own path and arguments to a log, prints nothing and succeeds. An
    // empty list from a tool that worked means no key, which is a different case from a tool that
    // is missing or fails.
    std::ofstream(bin / tool) << "#!/bin/sh\necho \"$0 $*\" >> " << (dir_.path() / "calls").string() << "\nexit 0\n";
    std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
  }
  // Has to be set before StartApp, so that the program finds these tools ahead of installed ones.
  path_ = bin.string() + ":" + path_;
  StartService();
  // webauthn is the one method offered, so the form goes to the security key step and asks for no
  // code.
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/login", 200,
                           R"({"access_token":"","refresh_token":"","requires_2fa":true,"temp_token":"tmp-k",)"
                           R"("mfa_methods":["webauthn"]})"));
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/webauthn/begin", 200,
                           R"({"publicKey":{"challenge":"Y2hhbGxlbmdl","timeout":60000,)"
                           R"("allowCredentials":[{"type":"public-key","id":"AAEC"}]}})"));
  StartApp(100, 30);
  ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
  Keys({"l"});
  ASSERT_TRUE(tmux().WaitFor("Sign in")) << Dump();
  Text("user@veltra.test");
  Keys({"Tab"});
  Text("hunter2hunter2");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("This account signs in with a security key.")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("touch your security key")) << Dump();
  Keys({"Enter"});
  // Back from the hand-over with the tools' verdict on the redrawn screen.
  ASSERT_TRUE(tmux().WaitFor("no security key detected. Plug it in and try again")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("This account signs in with a security key.")) << Dump();
  // The log proves that the program ran the listing tool; the message on the screen alone would
  // not.
  EXPECT_NE(veltra::testing::ReadFile(dir_.path() / "calls").find("fido2-token -L"), std::string::npos);
  // The challenge was fetched once, but with no key to sign it there is nothing to finish with,
  // and no tokens are stored.
  EXPECT_EQ(svc_->RequestsTo("/api/v1/auth/webauthn/begin").size(), 1u);
  EXPECT_TRUE(svc_->RequestsTo("/api/v1/auth/webauthn/finish").empty());
  EXPECT_FALSE(HasTokens());
}

}  // namespace
}  // namespace veltra::tui
