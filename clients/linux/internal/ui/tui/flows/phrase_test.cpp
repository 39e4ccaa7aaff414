// The recovery phrase: the words on screen, the quiz with its tries and
// retries, nothing uploaded on failure, the words dropped with the form,
// and the whole flow against the local test service (new keys, then a new
// phrase for them).
#include "ui/tui/flows/phrase.h"

#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "crypto/mnemonic.h"
#include "platform/cells/width.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/flows/flow_testing.h"
#include "ui/tui/flows/phrase_testing.h"
#include "ui/tui/kit/shown_secret.h"
#include "ui/tui/layout.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::Submit;
using testutil::TestUI;
using Labels = std::vector<std::string>;

const std::vector<std::string> kWords = {"abandon", "ability",  "able",   "about", "above",  "absent",
                                         "absorb",  "abstract", "absurd", "abuse", "access", "accident"};

std::string screen(model& m) { return platform::cells::StripEscapes(View(m)); }

// A quiz over words 2, 7 and 11 whose upload is counted and fails while
// `failing` is set.
struct Quiz {
  TestUI ui;
  int uploads = 0;
  bool failing = false;
  Quiz() {
    showForm(ui.m, phraseQuizStepAt(makeWords(kWords),
                                    [this]() -> core::Status {
                                      ++uploads;
                                      if (failing) return core::Fail("HTTP 503");
                                      return {};
                                    },
                                    {1, 6, 10}));
  }
  // Submits the answers and feeds the step's answer back.
  Labels Answer(const std::vector<std::string>& answers) {
    for (int i = 0; i < 3; ++i) {
      focusField(ui.m, i);
      ui.m.form.inputs[static_cast<size_t>(i)].Reset();
      (void)ui.m.form.inputs[static_cast<size_t>(i)].Focus();
    }
    const loop::Cmd c = Submit(ui.m, answers);
    if (!c) return {};
    return loop::Labels(ui.Send(c.Run()));
  }
};

TEST(PhraseShow, TheWordsTwoToALineAndOnOneLine) {
  std::vector<std::string> notes = phraseNotes(kWords);
  for (auto& n : notes) n = platform::cells::StripEscapes(n);
  ASSERT_EQ(notes.size(), 9u);
  EXPECT_EQ(notes[0], "Write these 12 words down now. They are not shown again.");
  EXPECT_EQ(notes[1], "   1. abandon         2. ability");
  EXPECT_EQ(notes[6], "  11. access         12. accident");
  EXPECT_EQ(notes[7], "");
  EXPECT_EQ(notes[8], "One line: abandon ability able about above absent absorb abstract absurd abuse access accident");

  // An odd count leaves the last right cell empty.
  EXPECT_EQ(platform::cells::StripEscapes(phraseNotes({"a", "b", "c"})[2]), "   3. c              ");
}

TEST(PhraseShow, TheOneLineCopyIsWrappedNotCut) {
  TestUI ui(56, 30);
  std::vector<std::string> words;
  for (int i = 0; i < 12; ++i) words.push_back(i % 2 ? "abstract" : "accident");
  showForm(ui.m, phraseShowStep(makeWords(words), [] { return core::Status{}; }));
  const std::string s = screen(ui.m);
  std::string copy;
  bool in = false;
  for (const auto& line : splitLines(s)) {
    EXPECT_LE(platform::cells::Width(line), 56);
    if (line.find("One line:") != std::string::npos) in = true;
    if (in && line.find("accident") == std::string::npos && line.find("abstract") == std::string::npos) break;
    if (in) copy += std::string(core::TrimSpace(line)) + " ";
  }
  for (int i = 0; i < 6; ++i) {
    const auto pos = copy.find("accident abstract");
    ASSERT_NE(pos, std::string::npos) << "pair " << i << " missing in: " << copy << "\n" << s;
    copy.erase(pos, 17);
  }
}

TEST(PhraseQuiz, AsksThreeDistinctWordsInOrder) {
  for (int round = 0; round < 20; ++round) {
    const formStep s = phraseQuizStep(makeWords(kWords), [] { return core::Status{}; });
    ASSERT_EQ(s.fields.size(), 3u);
    int last = 0;
    for (const auto& f : s.fields) {
      const int n = std::stoi(f.label.substr(5));
      EXPECT_GT(n, last) << f.label;
      EXPECT_LE(n, 12);
      last = n;
    }
  }
  const formStep dead = phraseQuizStepAt(makeWords(kWords), [] { return core::Status{}; }, {});
  EXPECT_EQ(dead.caption, "Could not pick confirmation words. Nothing was saved; try again.");
  EXPECT_TRUE(dead.fields.empty());
  EXPECT_FALSE(dead.run);
}

TEST(PhraseQuiz, TwoWrongTriesThenRightSaves) {
  Quiz q;
  EXPECT_EQ(q.ui.m.form.step.fields[0].label, "Word 2");
  EXPECT_TRUE(q.Answer({"ability", "absorb", "wrong"}).empty());
  EXPECT_EQ(q.ui.m.form.errText, "one or more words are wrong \u2014 try again");
  EXPECT_TRUE(q.Answer({"able", "absorb", "access"}).empty());
  EXPECT_EQ(q.uploads, 0);

  // Blanks around the answer and capitals count as the word.
  const Labels done = q.Answer({"  Ability ", "ABSORB", "\taccess"});
  EXPECT_EQ(q.uploads, 1);
  EXPECT_FALSE(q.ui.m.form.open);
  EXPECT_EQ(done, (Labels{"notice:your recovery phrase is active", "fetchAccount"}));
  EXPECT_TRUE(q.ui.m.account.loading);
}

TEST(PhraseQuiz, ThreeWrongTriesUploadNothing) {
  Quiz q;
  EXPECT_TRUE(q.Answer({"x", "y", "z"}).empty());
  EXPECT_TRUE(q.Answer({"ability", "absorb", "z"}).empty());
  const Labels end = q.Answer({"ability", "y", "access"});
  EXPECT_EQ(end, Labels{"notice:nothing was saved \u2014 your old phrase, if any, still works"});
  EXPECT_FALSE(q.ui.m.form.open);
  EXPECT_EQ(q.uploads, 0);

  // An empty answer is the field's error and uses no try.
  Quiz empty;
  EXPECT_TRUE(empty.Answer({"ability", "", "access"}).empty());
  EXPECT_EQ(empty.ui.m.form.errText, "word cannot be empty");
  EXPECT_TRUE(empty.ui.m.form.open);
}

TEST(PhraseQuiz, AFailedUploadRetriesWithoutATry) {
  Quiz q;
  q.failing = true;
  EXPECT_TRUE(q.Answer({"ability", "absorb", "access"}).empty());
  // Enter again, three more times: the same answers, another upload, and
  // no try used up.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(q.ui.m.form.errText, "HTTP 503");
    EXPECT_EQ(q.ui.m.form.inputs[0].Value(), "ability") << "the answers stay";
    const loop::Cmd c = handleFormKey(q.ui.m, Key("enter"));
    ASSERT_TRUE(c);
    (void)q.ui.Send(c.Run());
    EXPECT_TRUE(q.ui.m.form.open);
  }
  EXPECT_EQ(q.uploads, 4);
  q.failing = false;
  const loop::Cmd c = handleFormKey(q.ui.m, Key("enter"));
  EXPECT_EQ(loop::Labels(q.ui.Send(c.Run())), (Labels{"notice:your recovery phrase is active", "fetchAccount"}));
}

TEST(PhraseForm, TheWordsGoWithTheForm) {
  TestUI ui;
  wordsRef words = makeWords(kWords);
  std::weak_ptr<const secretWords> held = words;
  std::shared_ptr<shownSecret> drawn;
  {
    const formStep step = phraseShowStep(std::move(words), [] { return core::Status{}; });
    EXPECT_EQ(step.notes.size(), 1u) << "the notes hold only the warning";
    drawn = step.secret;
    showForm(ui.m, step);
  }
  EXPECT_FALSE(held.expired());
  EXPECT_NE(screen(ui.m).find("12. accident"), std::string::npos);
  EXPECT_EQ(loop::Labels(handleFormKey(ui.m, Key("esc"))), Labels{"notice:cancelled"});
  EXPECT_TRUE(held.expired()) << "nothing holds the words once the form is closed";
  EXPECT_TRUE(drawn->lines().empty()) << "the drawn words are wiped";
}

TEST(PhraseForm, TheCaptionSaysWhetherAPhraseIsReplaced) {
  TestUI ui;
  const std::string first =
      "Your phrase restores your mailbox if you forget your password. It is generated here and never sent to us.";
  // Before the account is known no claim is made either way.
  (void)phraseForm(ui.m);
  EXPECT_EQ(ui.m.form.step.caption, first + " A phrase you may have now stops working.");
  EXPECT_EQ(ui.m.form.step.fields[0].label, "Confirm password");
  EXPECT_TRUE(ui.m.form.step.fields[0].mask);
  EXPECT_FALSE(Submit(ui.m, {""}));
  EXPECT_EQ(ui.m.form.errText, "password cannot be empty");
  ui.m.account.info = models::AccountInfo{};
  (void)phraseForm(ui.m);
  EXPECT_EQ(ui.m.form.step.caption, first);
  ui.m.account.info->HasRecovery = true;
  (void)phraseForm(ui.m);
  EXPECT_EQ(ui.m.form.step.caption, "This replaces your current phrase. The old words stop working.");
}

// Against the service.
class PhraseFlow : public testutil::FlowFixture {
 protected:
  static constexpr const char* kRun =
      "^(phraseLogin|login2fa|generatePhrase|phraseQuiz|phraseQuizFailed|uploadPhrase|formError|notice:.*)$";

  void SignIn() {
    // A new address signs up with its first sign-in, with this password.
    ASSERT_TRUE(client_->Login("phrase@veltra.test", "correct horse"));
  }

  // The words as the show step lists them.
  std::vector<std::string> wordsOnScreen() { return testutil::NumberedWords(splitLines(screen(ui.m))); }

  // Reads the words, passes the show step and answers the quiz with them
  // (or with wrong words).
  void Quiz(bool right) {
    const std::vector<std::string> words = wordsOnScreen();
    for (const auto& w : words) ASSERT_TRUE(crypto::IsWord(w)) << screen(ui.m);
    Drive(handleFormKey(ui.m, Key("enter")), kRun);
    ASSERT_EQ(ui.m.form.step.title, "Confirm you saved it");
    std::vector<std::string> answers;
    for (const auto& f : ui.m.form.step.fields) {
      answers.push_back(right ? words[static_cast<size_t>(std::stoi(f.label.substr(5)) - 1)] : "zoo");
    }
    Drive(Submit(ui.m, answers), kRun);
  }

  size_t requestsTo(std::string_view path) { return svc().RequestsTo(path).size(); }
};

TEST_F(PhraseFlow, NewKeysAfterThreeFailedQuizzesThenANewPhraseForThem) {
  SignIn();
  (void)phraseForm(ui.m);
  Drive(Submit(ui.m, {"not the password"}), kRun);
  EXPECT_EQ(ui.m.form.errText, "that password is not correct");

  // Three wrong quizzes: the form closes, nothing is initialised.
  ui.m.form.inputs[0].Reset();
  (void)ui.m.form.inputs[0].Focus();
  Drive(Submit(ui.m, {"correct horse"}), kRun);
  ASSERT_EQ(ui.m.form.step.title, "Your new recovery phrase") << ui.m.form.errText;
  const std::string s = screen(ui.m);
  for (int n = 1; n <= 11; n += 2) {
    EXPECT_NE(s.find(fmt::format("{:>2}. ", n)), std::string::npos) << s;
  }
  Quiz(false);
  Drive(Submit(ui.m, {"zoo", "zoo", "zoo"}), kRun);
  Drive(Submit(ui.m, {"zoo", "zoo", "zoo"}), kRun);
  EXPECT_FALSE(ui.m.form.open);
  EXPECT_EQ(ui.m.notice.text, "nothing was saved \u2014 your old phrase, if any, still works");
  EXPECT_EQ(requestsTo("/api/v1/account/keys/initialize"), 0u);

  // Answered with the words from the screen: initialised with the nine
  // keys and never the words.
  (void)phraseForm(ui.m);
  Drive(Submit(ui.m, {"correct horse"}), kRun);
  Quiz(true);
  EXPECT_EQ(ui.m.notice.text, "your recovery phrase is active") << ui.m.form.errText;
  const auto init = svc().RequestsTo("/api/v1/account/keys/initialize");
  ASSERT_EQ(init.size(), 1u);
  auto body = core::ParseJson(init[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 9u) << init[0].body;
  for (const char* k : {"key_id", "dh_pub", "dh_priv", "mlkem_pub", "mlkem_priv", "sent_key", "recovery_dh_priv",
                        "recovery_mlkem_priv", "recovery_sent_key"}) {
    EXPECT_TRUE(body->contains(k)) << k;
  }

  // The account now has keys: a new phrase only re-wraps them.
  (void)phraseForm(ui.m);
  Drive(Submit(ui.m, {"correct horse"}), kRun);
  Quiz(true);
  EXPECT_EQ(ui.m.notice.text, "your recovery phrase is active") << ui.m.form.errText;
  EXPECT_EQ(requestsTo("/api/v1/account/keys/initialize"), 1u);
  const auto regen = svc().RequestsTo("/api/v1/account/recovery/regenerate");
  ASSERT_EQ(regen.size(), 1u);
  body = core::ParseJson(regen[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 3u) << regen[0].body;
}

// A failed sign-in or sealed-keys fetch keeps the first step with the
// failure's text. Only the service's own 400 says "no keys yet" and only
// its own 401 "wrong password": a page in front of it with those statuses
// says nothing of either.
TEST_F(PhraseFlow, FailuresStopBeforeAnyWords) {
  SignIn();
  const std::string page = "<html><body><h1>Bad Request</h1></body></html>";
  const std::map<std::string, std::string> html = {{"Content-Type", "text/html"}};
  struct Case {
    const char* name;
    veltra::testing::ScriptedAnswer answer;
    std::string error;
  };
  const Case cases[] = {
      {"the sealed keys' fetch fails",
       {.method = "GET", .path = "/api/v1/account/keys/sealed", .status = 500, .body = R"({"error":"vault offline"})"},
       "vault offline"},
      {"a page answers the sealed keys' fetch with 400",
       {.method = "GET", .path = "/api/v1/account/keys/sealed", .status = 400, .body = page, .headers = html},
       "HTTP 400"},
      {"a page answers the sign-in with 401",
       {.method = "POST", .path = "/api/v1/auth/login", .status = 401, .body = page, .headers = html},
       "HTTP 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc().Script(c.answer));
    (void)phraseForm(ui.m);
    Drive(Submit(ui.m, {"correct horse"}), kRun);
    EXPECT_EQ(ui.m.form.errText, c.error);
    EXPECT_EQ(ui.m.form.step.title, "Recovery phrase");
    EXPECT_EQ(requestsTo("/api/v1/account/keys/initialize"), 0u);
  }
}

}  // namespace
}  // namespace veltra::tui
