// The plan panel, the devices overlay and passkey enrolment in the built
// program, driven by real key bytes in tmux against the local test service:
// what the screen says, what reached the service, what the stand-in browser
// and security-key tools were given, and what was left of the token file.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "testing/support/support.h"
#include "ui/tui/app/app_tmux_testing.h"
#include "veltra/build_settings.h"

namespace veltra::tui {
namespace {

namespace fs = std::filesystem;

std::string Host() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

class AccountOverlaysTmuxTest : public testutil::AppTmuxFixture {
 protected:
  // A stand-in program first on the app's search path: it records its
  // arguments in calls/<name>, then runs `body`.
  void Stub(const std::string& name, const std::string& body) {
    fs::create_directories(bin_);
    fs::create_directories(calls_);
    std::ofstream(bin_ / name) << "#!/bin/sh\necho \"$*\" >> " << (calls_ / name).string() << "\n" << body << "\n";
    fs::permissions(bin_ / name, fs::perms(0755));
    if (path_.rfind(bin_.string(), 0) != 0) path_ = bin_.string() + ":" + path_;
  }
  std::string Calls(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(calls_ / name, ec)) return "";
    return veltra::testing::ReadFile(calls_ / name);
  }
  // The Settings pane with the keys in its content.
  void OpenSettings() {
    ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
    Keys({"3"});
    ASSERT_TRUE(tmux().WaitFor("Warrant canary")) << Dump();
    Keys({"Down"});
  }

  fs::path bin_ = dir_.path() / "bin";
  fs::path calls_ = dir_.path() / "calls";
};

TEST_F(AccountOverlaysTmuxTest, PlanPanelOfAFreeAccountAndCheckout) {
  Stub("xdg-open", "exit 0");
  StartService();
  veltra::testing::ScriptedAnswer free;
  free.method = "GET";
  free.path = "/api/v1/account";
  free.body = R"({"id":"u-free","email":"free@veltra.test","veltra_plan":"free","vpn_access":false,)"
              R"("totp_active":false,"has_recovery":false,"settings":{}})";
  free.count = 0;
  ASSERT_TRUE(svc_->Script(free));
  veltra::testing::ScriptedAnswer none;
  none.method = "GET";
  none.path = "/api/v1/billing/status";
  none.body = R"({"status":"none","plan":"","payment_method":"","current_period_end":""})";
  none.count = 0;
  ASSERT_TRUE(svc_->Script(none));
  SignIn();
  StartApp(100, 30);
  OpenSettings();
  ASSERT_TRUE(tmux().WaitFor("free@veltra.test")) << Dump();
  Keys({"u"});
  for (const char* row : {"Current   Free", "Monthly", "Yearly", "Bundle Monthly", "Bundle Yearly",
                          "Plus - VPN only, billed monthly", "Subscribe on the website instead"}) {
    ASSERT_TRUE(tmux().WaitFor(row)) << row << Dump();
  }

  Keys({"Enter"});  // Monthly, the first choice
  ASSERT_TRUE(tmux().WaitFor("Complete your purchase in the browser: https://app.veltra-vpn.example/checkout/"))
      << Dump();
  const auto sent = svc_->RequestsTo("/api/v1/billing/stripe/checkout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("\"plan\":\"vpn_standalone_monthly\""), std::string::npos) << sent[0].body;
  ASSERT_TRUE(veltra::testing::WaitUntil([&] { return !Calls("xdg-open").empty(); }));
  EXPECT_TRUE(Calls("xdg-open").starts_with("https://app.veltra-vpn.example/checkout/")) << Calls("xdg-open");

  // An address that is not https:// never reaches the browser.
  for (const char* url : {"javascript:x", "-x", "file:///etc/passwd"}) {
    ASSERT_TRUE(
        svc_->Script("POST", "/api/v1/billing/stripe/checkout", 200, std::string(R"({"url":")") + url + R"("})"));
    Keys({"Down"});
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitFor("checkout unavailable (the service sent no https:// checkout address)"))
        << url << Dump();
    Keys({"Up"});
    // The next run must not match this one's notice.
    ASSERT_TRUE(svc_->Script("POST", "/api/v1/billing/stripe/checkout", 500, R"({"error":"later"})"));
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitFor("checkout unavailable (later)")) << Dump();
  }
  EXPECT_EQ(svc_->RequestsTo("/api/v1/billing/stripe/checkout").size(), 7u);
  const std::string opened = Calls("xdg-open");
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
}

TEST_F(AccountOverlaysTmuxTest, DevicesWithThisComputerThenSignOutAll) {
  const std::string host = Host();
  ASSERT_FALSE(host.empty());
  StartService();
  // Names from outside: this host's, one with control bytes, one of 500
  // characters.
  const std::string longName(500, 'n');
  ASSERT_TRUE(svc_->Script(
      "GET", "/api/v1/account/devices", 200,
      R"({"count":3,"devices":[{"id":"dev-h","name":")" + host +
          R"(","platform":"linux","last_seen":"2026-12-15T08:00:00Z"},)"
          R"({"id":"dev-c","name":"evil\u001b[2J\u0007box","platform":"linux","last_seen":"2026-12-01T00:00:00Z"},)"
          R"({"id":"dev-l","name":")" +
          longName + R"(","platform":"android","last_seen":"x"}]})"));
  ASSERT_TRUE(
      svc_->Script("GET", "/api/v1/account/webauthn/credentials", 200,
                   R"({"count":1,"limit":10,"credentials":[{"id":"pk-1","name":"key\u0007\u001b]0;pwned\u0007)" +
                       longName + R"(","created_at":"2024-05-06T07:08:09Z"}]})"));
  SignIn();
  StartApp(100, 30);
  OpenSettings();
  ASSERT_TRUE(tmux().WaitFor("user@veltra.test")) << Dump();
  Keys({"p"});
  ASSERT_TRUE(tmux().WaitFor("1 passkey enrolled")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("added 2024-05-06")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("key]0;pwned")) << Dump();  // shown as text, not obeyed
  Keys({"Escape"});
  // A key typed within the escape time-out would make this ESC its alt.
  ASSERT_TRUE(veltra::testing::WaitUntil([&] {
    return veltra::testing::RowsWith(tmux().Visible(), "1 passkey enrolled").empty();
  })) << Dump();

  Keys({"D"});
  ASSERT_TRUE(tmux().WaitFor("Devices  3 devices registered")) << Dump();
  const auto screen = tmux().Visible();
  const auto self = veltra::testing::RowsWith(screen, "this device");
  ASSERT_EQ(self.size(), 1u) << Dump();
  EXPECT_NE(screen[self[0]].find(host.substr(0, 20)), std::string::npos) << Dump();
  EXPECT_TRUE(tmux().WaitFor("evil[2Jbox")) << Dump();
  // Cut to its column with the mark, a blank before the platform.
  EXPECT_TRUE(tmux().WaitFor(std::string(26, 'n') + "\u2026 android")) << Dump();
  // Still the whole frame: nothing from the names cleared or moved it.
  EXPECT_TRUE(tmux().WaitFor("Each signed-in client holds one slot")) << Dump();

  Keys({"x"});
  ASSERT_TRUE(tmux().WaitFor("Remove " + host + "? That is this computer, and its tunnel drops now.")) << Dump();
  Keys({"n"});
  Keys({"X"});
  ASSERT_TRUE(tmux().WaitFor("Sign out every device? Every session is revoked")) << Dump();
  Keys({"y"});
  ASSERT_TRUE(tmux().WaitFor("Confirm: sign out all 3 devices. You sign in again here.")) << Dump();
  EXPECT_TRUE(svc_->RequestsTo("/api/v1/account/devices/signout-all").empty());
  Keys({"y"});
  ASSERT_TRUE(tmux().WaitFor("devices signed out \u2014 press l to sign in again")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("Not signed in.")) << Dump();
  EXPECT_EQ(svc_->RequestsTo("/api/v1/account/devices/signout-all").size(), 1u);
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return !HasTokens(); }));
  EXPECT_FALSE(fs::exists(ConfigDir() / "tokens.enc"));
}

TEST_F(AccountOverlaysTmuxTest, PasskeyEnrolmentThroughTheSecurityKeyTools) {
  // Stand-in tools: one key listed, and a credential as fido2-cred prints
  // it (client data hash, relying party, format, authenticator data,
  // credential id, signature).
  core::Bytes auth = {0x58, 37};
  for (int i = 0; i < 37; ++i) auth.push_back(static_cast<uint8_t>(i + 1));
  const std::string printed = "aGFzaA==\n" + std::string(settings::kWebAuthnRpId) + "\nnone\n" +
                              core::Base64Encode(auth) + "\n" + core::Base64Encode(core::Bytes{'c', 'r', 'e', 'd'}) +
                              "\n" + core::Base64Encode(core::Bytes(71, 0x80)) + "\n";
  std::ofstream(dir_.path() / "cred.out") << printed;
  Stub("fido2-token", "echo '/dev/hidraw0: vendor=0x1050, product=0x0407 (Test Key)'");
  Stub("fido2-assert", "exit 1");
  Stub("fido2-cred", "cat > /dev/null; cat " + (dir_.path() / "cred.out").string());
  StartService();
  SignIn();
  StartApp(100, 30);
  OpenSettings();
  ASSERT_TRUE(tmux().WaitFor("user@veltra.test")) << Dump();
  Keys({"p"});
  ASSERT_TRUE(tmux().WaitFor("0 passkeys enrolled")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("None enrolled.")) << Dump();
  Keys({"a"});
  ASSERT_TRUE(tmux().WaitFor("Add a passkey")) << Dump();
  EXPECT_TRUE(tmux().WaitFor("vendor=0x1050, product=0x0407 (Test Key)")) << Dump();
  // The name field holds the default; an emptied one enrols under it too.
  const std::string name = "Security key on " + Host();
  EXPECT_TRUE(tmux().WaitFor(name.substr(0, 30))) << Dump();
  for (size_t i = 0; i < name.size(); ++i) Keys({"BSpace"});
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("passkey added: " + name.substr(0, 40))) << Dump();
  ASSERT_TRUE(tmux().WaitFor("1 passkey enrolled")) << Dump();
  EXPECT_NE(Calls("fido2-token").find("-L"), std::string::npos);
  EXPECT_NE(Calls("fido2-cred").find("-M /dev/hidraw0"), std::string::npos) << Calls("fido2-cred");
  EXPECT_EQ(svc_->RequestsTo("/api/v1/account/webauthn/register/begin").size(), 1u);
  const auto fin = svc_->RequestsTo("/api/v1/account/webauthn/register/finish");
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_NE(fin[0].body.find("\"name\":\"" + name + "\""), std::string::npos) << fin[0].body;
}

}  // namespace
}  // namespace veltra::tui
