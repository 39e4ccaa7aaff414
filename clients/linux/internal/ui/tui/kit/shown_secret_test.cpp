// A secret a form shows (the new two-factor secret) is gone from the model
// and wiped in the buffer every copy of the step shares once the form
// closes, however it closes; it is never a notice or a command label.
#include "ui/tui/kit/shown_secret.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/app/frame.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/flows/totp.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::TestUI;

constexpr std::string_view kSecret = "JBSWY3DPEHPK3PXP";

models::TOTPSetupResponse NewSecret() {
  models::TOTPSetupResponse s;
  s.Secret = std::string(kSecret);
  s.URI = "otpauth://totp/Veltra:user@veltra.test?secret=" + std::string(kSecret) + "&issuer=Veltra";
  return s;
}

bool Shows(model& m) { return View(m).find(kSecret) != std::string::npos; }

TEST(ShownSecretTest, TheTwoFactorSecretGoesWithItsForm) {
  struct Case {
    std::string name;
    std::function<void(TestUI&)> leave;
  };
  const Case cases[] = {
      {"cancelled", [](TestUI& ui) { (void)ui.Send(Key("esc")); }},
      {"replaced by another form", [](TestUI& ui) { (void)loginForm(ui.m); }},
      {"finished",
       [](TestUI& ui) {
         formMsg done;
         done.gen = ui.m.form.gen;
         (void)ui.Send(done);
       }},
  };
  for (const auto& c : cases) {
    TestUI ui;
    ui.Resize(120, 30);
    showForm(ui.m, totpVerifyStep(NewSecret()));
    const std::shared_ptr<shownSecret> held = ui.m.form.step.secret;
    ASSERT_TRUE(held) << c.name;
    EXPECT_TRUE(Shows(ui.m)) << c.name;
    c.leave(ui);
    EXPECT_TRUE(held->lines().empty()) << c.name;
    EXPECT_FALSE(Shows(ui.m)) << c.name;
    EXPECT_EQ(ui.m.notice.text.find(kSecret), std::string::npos) << c.name;
  }

  // Submitting sends the code, and nothing of the secret names the request.
  TestUI ui;
  showForm(ui.m, totpVerifyStep(NewSecret()));
  ui.m.form.inputs[0].SetValue("123456");
  const auto labels = ui.Labels(Key("enter"));
  ASSERT_EQ(labels, std::vector<std::string>{"totpCode"});
  // A step shown again with the same secret keeps it.
  const formStep again = ui.m.form.step;
  showForm(ui.m, again);
  EXPECT_FALSE(ui.m.form.step.secret->lines().empty());
}

TEST(ShownSecretTest, WipeZeroesInPlace) {
  std::string s(100, 'x');
  const char* at = s.data();
  wipeText(s);
  EXPECT_TRUE(s.empty());
  // Cleared, not released: the bytes that held the text are zero.
  EXPECT_EQ(s.data(), at);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(at[i], '\0');
}

}  // namespace
}  // namespace veltra::tui
