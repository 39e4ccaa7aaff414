// The recovery phrase and account recovery in the built program, driven by
// real key bytes in tmux against the local test service: the words read
// off the screen, what reached the service, and the checks' texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "ui/tui/app/app_tmux_testing.h"
#include "ui/tui/flows/phrase_testing.h"
#include "veltra/build_settings.h"

namespace veltra::tui {
namespace {

// Steps the tests share. Each helper waits for a text on the screen before it sends keys, since
// the program draws in its own time and a key sent early could land on the screen before. A failed
// ASSERT ends only the helper it is in; the test goes on to its own next wait.
class FlowsTmuxTest : public testutil::AppTmuxFixture {
 protected:
  // A palette command, once the screen shows `wait`.
  void Palette(const std::string& command, const std::string& wait) {
    // The wait also tells that the data the command depends on has arrived, not only that the
    // program is up.
    ASSERT_TRUE(tmux().WaitFor(wait)) << Dump();
    Keys({":"});
    Text(command);
    Keys({"Enter"});
  }

  // The positions the quiz asks for, from its "Word N" labels.
  std::vector<int> AskedPositions() {
    // Reads the screen from top to bottom, so the positions come in the order of the quiz's
    // fields. The number starts five characters after the match: "Word 7" gives 7.
    std::vector<int> out;
    for (const auto& line : tmux().Screen()) {
      const auto at = line.find("Word ");
      if (at != std::string::npos) out.push_back(std::atoi(line.c_str() + at + 5));
    }
    return out;
  }

  // Opens the phrase flow from the account row and passes the password.
  void OpenPhrase() {
    // Works only while no phrase is saved, as it waits for "not generated" on the account row. It
    // can run a second time in one test because the failed quiz before it left that row unchanged.
    ASSERT_TRUE(tmux().WaitFor("Veltra VPN")) << Dump();
    Keys({"3"});
    Palette("phrase", "Recovery phrase  not generated");
    ASSERT_TRUE(tmux().WaitFor("Confirm password")) << Dump();
    Text("correct horse");
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitFor("Nothing is saved until you type three of them back.")) << Dump();
  }
};

TEST_F(FlowsTmuxTest, RecoveryPhraseFailsThreeTimesThenSavesFromTheScreen) {
  StartService();
  SignIn();
  StartApp(100, 40);
  OpenPhrase();
  // The twelfth number on the screen means the whole list is drawn.
  ASSERT_TRUE(tmux().WaitFor("12. ")) << Dump();
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Type these words back. Three tries.")) << Dump();
  for (int round = 0; round < 3; ++round) {
    // The Tab after the third word has no further field to go to and leaves the focus there; Enter
    // then submits all three.
    for (int i = 0; i < 3; ++i) {
      Text("zzz");
      Keys({"Tab"});
    }
    Keys({"Enter"});
    if (round < 2) {
      ASSERT_TRUE(tmux().WaitFor("one or more words are wrong \u2014 try again")) << Dump();
    }
  }
  ASSERT_TRUE(tmux().WaitFor("nothing was saved \u2014 your old phrase, if any, still works")) << Dump();
  // The service hears of a phrase only after the quiz is passed, so three failed tries leave no
  // request at all.
  EXPECT_TRUE(svc_->RequestsTo("/api/v1/account/keys/initialize").empty());

  OpenPhrase();
  ASSERT_TRUE(tmux().WaitFor("12. ")) << Dump();
  // The words have to be taken before Enter, which replaces them with the quiz.
  const std::vector<std::string> words = testutil::NumberedWords(tmux().Screen());
  for (const auto& w : words) ASSERT_FALSE(w.empty()) << Dump();
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Confirm you saved it")) << Dump();
  const std::vector<int> asked = AskedPositions();
  ASSERT_EQ(asked.size(), 3u) << Dump();
  for (int p : asked) {
    // The labels count from 1 and the vector from 0: "Word 7" is answered with words[6].
    Text(words[static_cast<size_t>(p - 1)]);
    Keys({"Tab"});
  }
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("your recovery phrase is active")) << Dump();
  const auto init = svc_->RequestsTo("/api/v1/account/keys/initialize");
  ASSERT_EQ(init.size(), 1u);
  const auto body = core::ParseJson(init[0].body);
  ASSERT_TRUE(body) << init[0].body;
  // The exact count makes the test fail when a field is added to what is sent.
  EXPECT_EQ(body->size(), 9u) << init[0].body;
  for (const auto& r : svc_->Requests()) {
    // Looks for each word as a complete JSON string, quotes included, so that letters which happen
    // to occur inside an encoded key do not count.
    for (const auto& w : words) EXPECT_EQ(r.body.find("\"" + w + "\""), std::string::npos) << r.path;
  }
}

TEST_F(FlowsTmuxTest, AccountRecoveryChecksAndRefusals) {
  StartService();
  // Set before the program starts, so that the first submit meets the refusal.
  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/recovery/start", 429, R"({"error":"rate limited"})"));
  StartApp(100, 30);
  Palette("recover", "Veltra VPN");
  ASSERT_TRUE(tmux().WaitFor("Your 12 words are checked on this machine. Veltra never sees them.")) << Dump();
  Text("Some One");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("too many recovery attempts \u2014 wait a few minutes and try again")) << Dump();
  const auto sent = svc_->RequestsTo("/api/v1/auth/recovery/start");
  ASSERT_EQ(sent.size(), 1u);
  // "Some One" is sent as "someone" with the recovery domain added: lower case, the blank gone.
  EXPECT_EQ(core::ParseJson(sent[0].body)->at("email"), "someone@" + std::string(settings::kRecoveryMailDomain));

  ASSERT_TRUE(svc_->Script("POST", "/api/v1/auth/recovery/start", 200,
                           R"({"recovery_dh_priv":"AA==","recovery_mlkem_priv":"AA==","recovery_sent_key":"AA==",)"
                           R"("dh_pub":"AA==","mlkem_pub":"AA==","key_id":"k","recovery_token":"t",)"
                           R"("recovery_eph_pub":"AA=="})"));
  // The refusal left the form open with the name still in its field, so Enter alone sends it
  // again.
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Paste all 12 words on one line, in order.")) << Dump();
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "abandon ";
  Text(eleven);
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("that is 11 words, expected 12")) << Dump();
  // The eleven words stay in the field with their trailing blank, so this one makes twelve. The
  // count is then right and only the checksum is left to refuse them.
  Text("abandon");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("that phrase fails its checksum \u2014 a word is wrong or out of order")) << Dump();
  // Both refusals come from checks made before anything is sent.
  EXPECT_EQ(svc_->RequestsTo("/api/v1/auth/recovery/complete").size(), 0u);
}

}  // namespace
}  // namespace veltra::tui
