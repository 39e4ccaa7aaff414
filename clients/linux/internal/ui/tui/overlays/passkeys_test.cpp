// The passkeys overlay: the list as drawn, renaming and removing with their
// refusals, the answers, and the enrolment form's checks of the tools and
// the key (fake fido2 tools on the search path).
#include "ui/tui/overlays/passkeys.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/errors.h"
#include "passkey/passkey.h"
#include "platform/cells/width.h"
#include "testing/support/support.h"
#include "ui/tui/flows/passkey_enrol.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/layout.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

namespace fs = std::filesystem;
using platform::cells::StripEscapes;
using testutil::Key;
using testutil::TestUI;

struct PasskeysUI : TestUI {
  PasskeysUI() {
    m.screen.current = &settingsPane;
    m.screen.focus = contentFocus;
    EXPECT_FALSE(openPasskeys(m));
  }
  std::vector<std::string> Body() {
    std::vector<std::string> out;
    for (const auto& l : splitLines(viewPasskeys(m))) out.push_back(StripEscapes(l));
    return out;
  }
};

TEST(PasskeysTest, TheList) {
  PasskeysUI ui;
  auto lines = ui.Body();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "  Passkeys  0 passkeys enrolled");
  EXPECT_EQ(lines[1], "  One passkey signs you into the VPN and into Veltra email.");
  EXPECT_EQ(lines[3], "  None enrolled.");
  EXPECT_EQ(lines[5], "  press a to enrol one \u2014 it needs a security key plugged in");
  EXPECT_EQ(ui.Labels(Key("r")), std::vector<std::string>{"notice:no passkey to rename \u2014 press a to add one"});
  EXPECT_EQ(ui.Labels(Key("x")), std::vector<std::string>{"notice:no passkey to remove"});

  ui.m.account.passkeys = {{"k1", "", "2024-05-06T07:08:09Z"}};
  lines = ui.Body();
  EXPECT_EQ(lines[0], "  Passkeys  1 passkey enrolled");
  EXPECT_EQ(lines[3],
            platform::cells::Pad("  " + platform::cells::Pad("Unnamed passkey", 30) + "added 2024-05-06", 80));
  // The stored (empty) name is what the question names.
  (void)ui.Send(Key("x"));
  EXPECT_EQ(ui.m.question.text, "Remove ? It stops signing you into the VPN and into Veltra email.");
  EXPECT_EQ(ui.Labels(Key("y")), std::vector<std::string>{"removePasskey"});
  EXPECT_EQ(ui.m.overlays.pk.working, "Removing");
  EXPECT_EQ(ui.Body()[3], "  \u280b Removing\u2026");

  // The answer leaves the cursor where it was; the list then lacks that row.
  EXPECT_EQ(ui.Labels(passkeyDoneMsg{" removed", std::nullopt}),
            (std::vector<std::string>{"notice:passkey  removed", "fetchAccount"}));
  ui.m.account.passkeys.clear();
  ui.m.account.passkeys = {{"k0", "first", "x"}};
  ui.m.overlays.pk.cursor = 1;
  EXPECT_EQ(ui.Labels(Key("x")), std::vector<std::string>{"notice:no passkey to remove"});
  (void)ui.Send(Key("k"));
  EXPECT_EQ(ui.m.overlays.pk.cursor, 0);

  EXPECT_FALSE(ui.Send(passkeyDoneMsg{"renamed to b", api::StatusError{404, "passkey not found", {}}.ToError()}));
  EXPECT_EQ(ui.m.notice.text, "passkey not found");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::error);
  (void)ui.Send(Key("esc"));
  EXPECT_FALSE(ui.m.overlays.pk.open);
}

TEST(PasskeysTest, Rename) {
  const std::string longName(500, 'k');
  struct Case {
    std::string stored, typed;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"office key", "office key", {}},
      {"office key", "  office key \t", {}},
      {"office key", "   ", {"notice:a passkey needs a name"}},
      {"office key", " travel key ", {"renamePasskey"}},
      // A stored name longer than the input holds is not renamed to its cut
      // form by opening the input and pressing enter.
      {longName, "", {}},
  };
  for (const auto& c : cases) {
    PasskeysUI ui;
    ui.m.account.passkeys = {{"k1", c.stored, ""}};
    (void)ui.Send(Key("r"));
    ASSERT_TRUE(ui.m.overlays.pk.renaming);
    EXPECT_TRUE(ui.m.overlays.pk.input.Value() == c.stored || c.stored.size() > 64) << c.stored;
    if (!c.typed.empty()) ui.m.overlays.pk.input.SetValue(c.typed);
    EXPECT_EQ(ui.Labels(Key("enter")), c.labels) << c.typed;
    EXPECT_FALSE(ui.m.overlays.pk.renaming);
    EXPECT_EQ(ui.m.overlays.pk.working, c.labels == std::vector<std::string>{"renamePasskey"} ? "Renaming" : "")
        << c.typed;
  }

  // Keys type into the input; esc leaves without sending.
  PasskeysUI ui;
  ui.m.account.passkeys = {{"k1", "a", ""}};
  (void)ui.Send(Key("enter"));
  (void)ui.Send(Key("b"));
  EXPECT_EQ(ui.m.overlays.pk.input.Value(), "ab");
  EXPECT_EQ(ui.Body()[3].substr(0, 2 + 5 + 2), "  name ab");
  EXPECT_EQ(ui.Labels(Key("esc")), std::vector<std::string>{});
  EXPECT_FALSE(ui.m.overlays.pk.renaming);
  EXPECT_TRUE(ui.m.overlays.pk.open);
}

// Fake fido2 tools as the whole search path, and a HOME of the test's own.
class PasskeyEnrolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"PATH", "HOME"}) saved_.emplace_back(v, std::getenv(v) ? std::getenv(v) : "");
    fs::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
  }
  void Tools(const std::string& listing) {
    for (const char* tool : {"fido2-token", "fido2-assert", "fido2-cred"}) {
      std::ofstream(bin_ / tool) << "#!/bin/sh\n" << (std::string(tool) == "fido2-token" ? listing : "exit 1") << "\n";
      fs::permissions(bin_ / tool, fs::perms(0755));
    }
  }

  veltra::testing::TempDir dir_;
  fs::path bin_ = dir_.path() / "bin";
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PasskeyEnrolTest, ToolsAndKeyFirst) {
  PasskeysUI ui;
  // No tools: the install hint, and no form.
  const auto missing = ui.Labels(Key("a"));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0], "notice:libfido2 tools not installed: fido2-token not found in PATH.\n  " +
                            std::string(passkey::kInstallHint));
  EXPECT_FALSE(ui.m.form.open);

  // Tools but no key: the form that looked for one closes with the advice.
  Tools("exit 0");
  loop::Cmd look = ui.Send(Key("a"));
  EXPECT_TRUE(ui.m.form.open);
  EXPECT_FALSE(ui.m.overlays.pk.open);
  EXPECT_EQ(loop::Labels(ui.Send(look.Run())),
            std::vector<std::string>{"notice:no security key detected. Plug it in and try again"});
  EXPECT_FALSE(ui.m.form.open);

  // A key: the name form, prefilled with the default name.
  Tools("echo '/dev/hidraw0: vendor=0x1050, product=0x0407 (Example \x1b[31mKey)'");
  EXPECT_FALSE(openPasskeys(ui.m));
  look = ui.Send(Key("a"));
  EXPECT_FALSE(ui.Send(look.Run()));
  ASSERT_TRUE(ui.m.form.open);
  EXPECT_EQ(ui.m.form.step.title, "Add a passkey");
  EXPECT_EQ(ui.m.form.step.caption, "This passkey signs into the VPN and into Veltra email.");
  ASSERT_EQ(ui.m.form.step.notes.size(), 1u);
  EXPECT_EQ(StripEscapes(ui.m.form.step.notes[0]), "Security key  vendor=0x1050, product=0x0407 (Example [31mKey)");
  ASSERT_EQ(ui.m.form.inputs.size(), 1u);
  EXPECT_EQ(ui.m.form.inputs[0].Value(), passkey::DefaultName());

  // Submitted: the begin request first; its failure stays in the form.
  ui.m.form.inputs[0].SetValue("  ");
  loop::Cmd begin = ui.Send(Key("enter"));
  EXPECT_EQ(loop::Labels(begin), std::vector<std::string>{"passkeyRegisterBegin"});
  EXPECT_FALSE(ui.Send(begin.Run()));
  EXPECT_TRUE(ui.m.form.open);
  EXPECT_TRUE(ui.m.form.errText.starts_with("passkey challenge: ")) << ui.m.form.errText;

  ui.tokens = false;
  EXPECT_EQ(loop::Labels(passkeyAddForm(ui.m, openPasskeys)),
            std::vector<std::string>{"notice:sign in first \u2014 press l"});
}

}  // namespace
}  // namespace veltra::tui
