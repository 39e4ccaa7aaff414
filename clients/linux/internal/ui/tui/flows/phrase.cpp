/*
 * Walks from the password to an uploaded key record, each form step answering with the next.
 * checkPassword signs in and leads to generatePhrase, directly or after a second factor; keyStep
 * then makes the words and an upload closure holding the record that belongs to them. Both pass
 * through phraseShowStep into the quiz, which calls the closure only once the answers match.
 * Requests and key work run in background commands, while the functions that take the model open
 * forms and update the account state.
 */
#include "ui/tui/flows/phrase.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "api/client.h"
#include "api/errors.h"
#include "core/text.h"
#include "crypto/mnemonic.h"
#include "crypto/recovery.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/shown_secret.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

constexpr std::string_view kPhraseTitle = "Recovery phrase";

// Runs after an upload that succeeded. The account record held until now may still say there is no
// recovery phrase, and captionFor goes by it, so it is fetched again.
loop::Cmd phraseActive(model& m) {
  m.account.loading = true;
  return loop::Batch(notice("your recovery phrase is active", noticeLevel::success), fetchAccount(m));
}

loop::Cmd nothingSaved(model&) {
  return notice("nothing was saved \u2014 your old phrase, if any, still works", noticeLevel::error);
}

// After a second factor: the loading form while the keys are made.
continuation keysAfterSecondFactor(api::Client* c, std::string email, secretRef password) {
  // The closure shares ownership of the password, which therefore stays alive while the second
  // factor is asked for and is still there for the key step.
  return [c, email = std::move(email), password](model& m) -> loop::Cmd {
    showLoadingForm(m, std::string(kPhraseTitle), std::string(kGeneratingKeys));
    return generatePhrase(c, email, password);
  };
}

// Step 1 on a worker: the account's address, then the password checked by
// a sign-in (which stores fresh tokens).
loop::Cmd checkPassword(api::Client* c, secretRef password) {
  return loop::Do("phraseLogin", [c, password]() -> loop::Msg {
    auto account = c->GetAccount();
    if (!account) return formFailed(clean(core::Error::Wrap("fetch account", account.error())));
    const std::string email = core::AsciiLower(core::TrimSpace(account->Email));
    auto login = c->Login(email, password->value);
    if (!login) {
      if (api::IsServiceStatus(login.error(), 401)) return formFailed(core::Error("that password is not correct"));
      return formFailed(clean(login.error()));
    }
    // A successful login that holds a value still waits for its second factor, and the key step
    // then starts from the continuation. An empty one is complete, so the key step follows at
    // once.
    if (login->has_value()) {
      formMsg f;
      f.next = secondFactorStep(c, **login, keysAfterSecondFactor(c, email, password));
      return f;
    }
    formMsg f;
    f.working = std::string(kGeneratingKeys);
    f.then = generatePhrase(c, email, password);
    return f;
  });
}

// What the new phrase does to an old one, said only once the account
// record tells whether there is one.
std::string captionFor(const model& m) {
  if (m.account.info && m.account.info->HasRecovery)
    return "This replaces your current phrase. The old words stop working.";
  std::string c =
      "Your phrase restores your mailbox if you forget your password. It is generated here and never "
      "sent to us.";
  if (!m.account.info) c += " A phrase you may have now stops working.";
  return c;
}

formStep passwordStep(const model& m) {
  formStep s;
  s.title = std::string(kPhraseTitle);
  s.caption = captionFor(m);
  formField pw;
  pw.label = "Confirm password";
  pw.mask = true;
  pw.validate = requiredField("password");
  s.fields = {pw};
  s.submit = "continue";
  s.working = "Verifying your password";
  s.run = [](model& mm, const std::vector<std::string>& v) -> loop::Cmd {
    if (mm.run.client == nullptr) return noAccountService();
    return checkPassword(mm.run.client, makeSecret(v.at(0)));
  };
  return s;
}

// The words out of a record: moved into their wiped holder, the record's
// own copy emptied so the upload never carries them.
wordsRef takeWords(std::vector<std::string>& mnemonic) {
  wordsRef w = makeWords(std::move(mnemonic));
  // Needed even after the move, since the language leaves the content of a moved-from vector
  // unspecified.
  wipeAll(mnemonic);
  return w;
}

formMsg keyStep(api::Client* c, const std::string& email, const secretRef& password) {
  auto sealed = sealedMailKeys(*c);
  if (!sealed) return formFailed(clean(sealed.error()));
  formMsg f;
  // The outer result was the request, the inner optional tells whether keys exist. With keys, only
  // their recovery wrapping is made anew; the other branch makes a whole new key set, so it must
  // not be reached for an account that has one.
  if (*sealed) {
    auto rec = crypto::RegenerateRecovery(email, password->value, **sealed);
    if (!rec) {
      return formFailed(clean(core::Error::WrapAs(
          "could not unlock your keys to make a new phrase: " + rec.error().Message(), rec.error())));
    }
    // The words have to be taken out before the record is moved into its shared const holder,
    // where they could no longer be removed and would go along with the upload.
    wordsRef words = takeWords(rec->Mnemonic);
    auto record = std::make_shared<const crypto::RegeneratedRecovery>(std::move(*rec));
    f.next = phraseShowStep(words, [c, record] { return c->RegenerateRecovery(*record); });
    return f;
  }
  auto keys = crypto::GenerateMailKeys(email, password->value);
  if (!keys) {
    return formFailed(
        clean(core::Error::WrapAs("could not generate the recovery phrase: " + keys.error().Message(), keys.error())));
  }
  // Same order as above: words out first, then the record is frozen. It is shared and const
  // because the upload closure is copied from step to step and may run again after a failed
  // upload.
  wordsRef words = takeWords(keys->Mnemonic);
  auto record = std::make_shared<const crypto::MailKeys>(std::move(*keys));
  f.next = phraseShowStep(words, [c, record] { return c->InitializeMailKeys(*record); });
  return f;
}

// Answers as typed, trimmed and lower-cased, against the words at their
// positions; the first difference decides.
bool quizPassed(const std::vector<std::string>& words, const std::vector<int>& positions,
                const std::vector<std::string>& answers) {
  // Positions count from zero and are not range-checked here. With position 1 and "ability" as the
  // second word, "  Ability " passes; a missing answer counts as an empty one and fails.
  for (size_t i = 0; i < positions.size(); ++i) {
    const std::string typed = i < answers.size() ? core::AsciiLower(core::TrimSpace(answers[i])) : std::string();
    if (typed != words[static_cast<size_t>(positions[i])]) return false;
  }
  return true;
}

}  // namespace

loop::Cmd phraseForm(model& m) {
  showForm(m, passwordStep(m));
  return input::TextInput::Blink();
}

core::Result<std::optional<crypto::Sealed>> sealedMailKeys(api::Client& c) {
  auto sealed = c.SealedMailKeys();
  if (sealed) return std::optional<crypto::Sealed>(std::move(*sealed));
  // Only the service's own 400: a page in front of it with that status says
  // nothing of the keys, and a new key set made on its word would replace
  // the account's.
  if (api::IsServiceStatus(sealed.error(), 400)) return std::optional<crypto::Sealed>();
  return std::unexpected(sealed.error());
}

loop::Cmd generatePhrase(api::Client* c, std::string email, secretRef password) {
  // Checked before the command is made, because keyStep dereferences the client.
  if (c == nullptr) return noAccountService();
  return loop::Do("generatePhrase",
                  [c, email = std::move(email), password]() -> loop::Msg { return keyStep(c, email, password); });
}

std::vector<std::string> phraseNotes(const std::vector<std::string>& words) {
  std::vector<std::string> notes = {warnStyle.Render("Write these 12 words down now. They are not shown again.")};
  // Twelve words give six rows, and nine notes with the warning, the blank line and the one-line
  // copy. With three words the last row starts at i = 2 and its right cell stays empty.
  for (size_t i = 0; i < words.size(); i += 2) {
    std::string left = fmt::format("{:>2}. {:<12}", i + 1, words[i]);
    std::string right = i + 1 < words.size() ? fmt::format("{:>2}. {}", i + 2, words[i + 1]) : std::string();
    notes.push_back("  " + valueStyle.Render(left) + "   " + valueStyle.Render(right));
    // These plain copies are wiped, but the rendered ones live on in `notes`, so the caller has to
    // put them in a holder that wipes them, as phraseShowStep does.
    wipe(left);
    wipe(right);
  }
  notes.emplace_back();
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  notes.push_back(labelStyle.Render("One line: ") + dimStyle.Render(line));
  wipe(line);
  return notes;
}

formStep phraseShowStep(wordsRef words, phraseUpload upload) {
  formStep s;
  s.title = "Your new recovery phrase";
  s.caption = "Nothing is saved until you type three of them back.";
  // The words are drawn from the step's shown secret, which the form
  // engine wipes when the form closes or moves on; the notes keep the
  // warning only.
  std::vector<std::string> lines = phraseNotes(words->words);
  // Depends on phraseNotes putting the warning first. With another order, words would land in the
  // plain notes, which are not part of the shown secret.
  s.notes = {lines.front()};
  lines.erase(lines.begin());
  s.secret = std::make_shared<shownSecret>(std::move(lines));
  s.submit = "I have written them down";
  // `words` is a shared reference, so the quiz compares with the very holder shown here, and this
  // closure keeps it alive until the step is dropped.
  s.run = [words, upload](model&, const std::vector<std::string>&) -> loop::Cmd {
    return loop::Do("phraseQuiz", [words, upload]() -> loop::Msg {
      formMsg f;
      f.next = phraseQuizStep(words, upload);
      return f;
    });
  };
  return s;
}

formStep phraseQuizStep(wordsRef words, phraseUpload upload) {
  // Read before the call because arguments are evaluated in no fixed order, and `words` may
  // already be moved from by then.
  const int n = static_cast<int>(words->words.size());
  return phraseQuizStepAt(std::move(words), std::move(upload), crypto::SamplePositions(n, kQuizWords));
}

formStep phraseQuizStepAt(wordsRef words, phraseUpload upload, std::vector<int> positions) {
  formStep s;
  // This step gets no fields and no `run`, so nothing can be uploaded from it.
  if (positions.empty()) {
    s.title = std::string(kPhraseTitle);
    s.caption = "Could not pick confirmation words. Nothing was saved; try again.";
    return s;
  }
  s.title = "Confirm you saved it";
  s.caption = "Type these words back. Three tries.";
  for (int p : positions) {
    formField f;
    f.label = fmt::format("Word {}", p + 1);
    f.validate = requiredField("word");
    s.fields.push_back(std::move(f));
  }
  s.submit = "confirm and save";
  s.working = "Saving";
  // Shared so that every copy of `run` counts on the same number, which also lets the lambda
  // change it without being mutable.
  auto tries = std::make_shared<int>(0);
  s.run = [words, upload, positions, tries](model&, const std::vector<std::string>& v) -> loop::Cmd {
    if (!quizPassed(words->words, positions, v)) {
      // Wrong answers one and two bring the count to 1 and 2 and keep the form open; the third
      // makes it 3, which is not below kQuizTries, and ends the flow without an upload.
      if (++*tries < kQuizTries) return formError(core::Error("one or more words are wrong \u2014 try again"));
      return loop::Do("phraseQuizFailed", [] { return loop::Msg(formFinished(nothingSaved)); });
    }
    return loop::Do("uploadPhrase", [upload]() -> loop::Msg {
      // A failed upload leaves `tries` alone, and submitting again checks the answers and calls
      // `upload` once more, so it must bear repeated calls.
      if (auto st = upload(); !st) return formFailed(clean(st.error()));
      return formFinished(phraseActive);
    });
  };
  return s;
}

}  // namespace veltra::tui
