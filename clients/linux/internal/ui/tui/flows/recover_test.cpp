// Account recovery: the checks on the address and the phrase, the
// service's refusals, the clean-up after a reset, and the flow against the
// local test service with a phrase made there (and another account's).
#include "ui/tui/flows/recover.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "crypto/mailkeys.h"
#include "models/server_testing.h"
#include "ui/tui/flows/flow_testing.h"
#include "veltra/build_settings.h"

namespace veltra::tui {
namespace {

using testutil::StatusErr;
using testutil::Submit;
using testutil::TestUI;

// An empty result means the phrase was accepted, so one table can hold good and bad phrases.
std::string errorOf(std::string_view phrase) {
  const core::Status st = validatePhrase(phrase);
  return st ? std::string() : st.error().Message();
}

// A phrase that passes its checksum.
const std::string kGood =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Each bad phrase fails at one stage and has to get past those before it. Twelve times "abandon"
// has the right count and only listed words, so it reaches the checksum; ending in "about" instead
// makes it pass.
TEST(RecoverPhrase, ChecksInOrder) {
  struct Case {
    std::string phrase;
    std::string error;
  };
  std::string twentyFour;
  // The blank after the last word must not count as a further one: the expected message says 24,
  // not 25.
  for (int i = 0; i < 24; ++i) twentyFour += "zoo ";
  const Case cases[] = {
      {kGood, ""},
      {"  ABANDON abandon\tabandon  abandon abandon abandon abandon abandon abandon abandon\t\tabandon About  ", ""},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
       "that is 11 words, expected 12"},
      {"abandon", "that is 1 words, expected 12"},
      {"", "that is 0 words, expected 12"},
      {twentyFour, "that is 24 words, expected 12"},
      {"abandon abandon abandonn abandon abandon abandon abandon abandon abandon abandon abandon about",
       "word 3 (\"abandonn\") is not a recovery-phrase word \u2014 did you mean: abandon"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon qqqqqqqq",
       "word 12 (\"qqqqqqqq\") is not a recovery-phrase word"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
       "that phrase fails its checksum \u2014 a word is wrong or out of order"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.phrase), c.error) << c.phrase;
  // At most four suggestions.
  const std::string many = errorOf(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abst");
  // Has to stop the test on failure: without ": " in the text, find gives npos, and npos + 2 wraps
  // round to 1, so the list would be cut from the wrong place.
  ASSERT_NE(many.find(" \u2014 did you mean: "), std::string::npos) << many;
  const std::string list = many.substr(many.find(": ") + 2);
  // Three commas part four suggestions, which is kSuggestions.
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 3) << list;
  EXPECT_EQ(phraseWords(" A\tb  C "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RecoverPhrase, AddressesAndRefusals) {
  const formField f = recoveryEmailField();
  // Passes because the blank is dropped and the mail domain added before the check.
  EXPECT_TRUE(f.validate("Some One"));
  // An empty entry is reported as empty, not completed to an address without a user name.
  EXPECT_EQ(f.validate("").error().Message(), "email cannot be empty");
  EXPECT_EQ(f.validate("a@b").error().Message(), "invalid email address format");
  EXPECT_EQ(f.placeholder, "you@" + std::string(settings::kRecoveryMailDomain));

  EXPECT_EQ(recoveryError(StatusErr(429, "slow down")).Message(),
            "too many recovery attempts \u2014 wait a few minutes and try again");
  EXPECT_EQ(recoveryError(StatusErr(404, "no recovery phrase is set up for this account")).Message(),
            "no recovery phrase is set up for this account");
  // The same status with a foreign body did not come from the service, so it keeps its own message
  // and gets no advice to wait.
  EXPECT_EQ(recoveryError(api::StatusError{.Code = 429, .ForeignBody = true}.ToError()).Message(), "HTTP 429");
}

// Each part is given a value that differs from its cleared state first, otherwise the checks after
// the call would prove nothing.
TEST(RecoverPhrase, AfterAResetEverythingOfTheSessionGoes) {
  TestUI ui;
  ui.m.account.info = models::AccountInfo{};
  ui.m.account.devices.resize(2);
  ui.m.list.servers = {models::testing::Server("ch-1", {.location = "CH", .city = "Zurich"})};
  ui.m.list.latency = {{"ch-1", 12}};
  ui.m.settings.cursor = 4;
  ui.m.account.sessionDead = true;
  models::RecoveryCompleteResponse revoked;
  revoked.SessionsRevoked = true;
  // The model is cleared during the call itself; the notice is read from the label of the command
  // it returns.
  EXPECT_EQ(loop::Labels(afterRecovery(ui.m, revoked)),
            std::vector<std::string>{"notice:password reset \u2014 every device was signed out; sign in again here"});
  EXPECT_FALSE(ui.m.account.info);
  EXPECT_TRUE(ui.m.account.devices.empty());
  EXPECT_TRUE(ui.m.list.servers.empty());
  EXPECT_TRUE(ui.m.list.latency.empty());
  EXPECT_EQ(ui.m.settings.cursor, 0);
  EXPECT_FALSE(ui.m.account.sessionDead);
  // The model is already cleared by now. This call shows that a missing answer gives the plain
  // notice.
  EXPECT_EQ(loop::Labels(afterRecovery(ui.m, std::nullopt)),
            std::vector<std::string>{"notice:password reset \u2014 sign in with the new one"});
}

class RecoverFlow : public testutil::FlowFixture {
 protected:
  // The labels of the commands to run. They have to match the names given to loop::Do in
  // recover.cpp; the mismatch check answers with formError.
  static constexpr const char* kRun = "^(recoveryStart|recoveryPhrase|recoveryReset|formError|notice:.*)$";

  // Mail keys for `email` set up as the phrase flow leaves them; the words.
  std::vector<std::string> keysFor(const std::string& email) {
    // Own tokens and an own client, so that setting up an account leaves the fixture's tokens_
    // alone.
    api::testutil::FakeTokens tokens;
    api::Client c(api::testutil::OptionsFor(svc(), tokens));
    EXPECT_TRUE(c.Login(email, "old password"));
    auto keys = crypto::GenerateMailKeys(email, "old password");
    EXPECT_TRUE(keys);
    EXPECT_TRUE(c.InitializeMailKeys(*keys));
    return keys->Mnemonic;
  }

  // A copy of what joinedWords does, as that one is local to recover.cpp.
  static std::string join(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : std::string(sep)) + w;
    return out;
  }
};

TEST_F(RecoverFlow, AnotherAccountsPhraseThenTheRightOneResetsThePassword) {
  const std::vector<std::string> mine = keysFor("user@veltra.test");
  const std::vector<std::string> theirs = keysFor("other@veltra.test");
  // Tokens are put in place first, so that finding none at the end shows the reset removed them.
  tokens_.tokens = models::TokenPair{"at-1", "rt-1"};

  (void)recoverForm(ui.m);
  // The keys were made for the lower-case address, so this also shows that capitals and outer
  // blanks do not spoil the key work.
  Drive(Submit(ui.m, {" User@Veltra.Test "}), kRun);
  ASSERT_EQ(ui.m.form.step.title, "Your recovery phrase") << ui.m.form.errText;

  // Another account's phrase passes the checks but opens nothing: back to
  // the phrase, prefilled.
  Drive(Submit(ui.m, {join(theirs, " ")}), kRun);
  // The foreign phrase has a valid count, word list and checksum, so it is turned away only after
  // the password step.
  ASSERT_EQ(ui.m.form.step.title, "Choose a new password");
  Drive(Submit(ui.m, {"new password", ""}), kRun);
  EXPECT_EQ(ui.m.form.errText, "passwords do not match");
  // An empty entry leaves what the field already holds. The first field still has "new password"
  // from the last try, so the two now match and the key work runs.
  Drive(Submit(ui.m, {"", "new password"}), kRun);
  EXPECT_EQ(ui.m.form.step.title, "Your recovery phrase");
  EXPECT_EQ(ui.m.form.errText, "that recovery phrase does not match this address");
  EXPECT_EQ(ui.m.form.inputs[0].Value(), join(theirs, " "));

  // The right words, pasted with capitals and extra blanks.
  ui.m.form.inputs[0].Reset();
  std::string pasted = "  " + join(mine, "  \t");
  // Two blanks lead the text, so index 2 is the first letter of the first word.
  pasted[2] = static_cast<char>(std::toupper(pasted[2]));
  Drive(Submit(ui.m, {pasted}), kRun);
  ASSERT_EQ(ui.m.form.step.title, "Choose a new password") << ui.m.form.errText;
  Drive(Submit(ui.m, {"new password", "new password"}), kRun);
  EXPECT_FALSE(ui.m.form.open) << ui.m.form.errText;
  EXPECT_EQ(ui.m.notice.text, "password reset \u2014 every device was signed out; sign in again here");
  EXPECT_FALSE(tokens_.Get()) << "signed out here";

  // The new password signs in; the words never reached the service.
  api::testutil::FakeTokens fresh;
  api::Client c(api::testutil::OptionsFor(svc(), fresh));
  // Signing in through a separate client shows that the service itself took the new password; the
  // next line shows that the old one no longer works.
  EXPECT_TRUE(c.Login("user@veltra.test", "new password"));
  EXPECT_FALSE(c.Login("user@veltra.test", "old password"));
  // Searching with a blank on both sides keeps a short word from matching inside a longer one. A
  // phrase sent as plain text would show by its ten inner words.
  for (const auto& r : svc().Requests()) {
    for (const auto& w : mine) EXPECT_EQ(r.body.find(" " + w + " "), std::string::npos) << r.path;
  }
}

TEST_F(RecoverFlow, TheServiceRefusals) {
  // A bare name is looked up at the service's mail domain.
  (void)recoverForm(ui.m);
  Drive(Submit(ui.m, {"Some One"}), kRun);
  const auto sent = svc().RequestsTo("/api/v1/auth/recovery/start");
  ASSERT_EQ(sent.size(), 1u);
  // The blank inside the name is dropped too, so "Some One" becomes "someone" before the domain is
  // added.
  EXPECT_EQ(core::ParseJson(sent[0].body)->at("email"), "someone@" + std::string(settings::kRecoveryMailDomain));
  EXPECT_EQ(ui.m.form.errText, "no recovery phrase is set up for this account");

  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/recovery/start", 429, R"({"error":"rate limited"})"));
  // Enter alone sends the address still in the field; going through Submit would type into it
  // again.
  Drive(handleFormKey(ui.m, testutil::Key("enter")), kRun);
  EXPECT_EQ(ui.m.form.errText, "too many recovery attempts \u2014 wait a few minutes and try again");
  // A refusal brings no next step, so the form stays at the address.
  EXPECT_EQ(ui.m.form.step.title, "Reset a forgotten password");
}

}  // namespace
}  // namespace veltra::tui
