/*
 * Walks a user who forgot the password through three form steps and ends with the keys wrapped
 * under a new one. State travels by capture: each step's run closure holds the client, the
 * address, the envelope and later the words, and hands them to the next step's builder. The
 * commands given to loop::Do never touch the model; they answer with a formMsg that carries an
 * error, a next step, or both. Only the last one sets done, through which afterRecovery gets the
 * model and ends the session.
 */
#include "ui/tui/flows/recover.h"

#include <utility>

#include <fmt/format.h>

#include "api/client.h"
#include "api/errors.h"
#include "config/validate.h"
#include "core/encoding.h"
#include "core/text.h"
#include "crypto/mnemonic.h"
#include "crypto/recovery.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/site.h"
#include "ui/tui/notice.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

formMsg nextStep(formStep s) {
  formMsg f;
  f.next = std::move(s);
  return f;
}

// Compared by hand, so a byte above 0x7F is simply not a space. std::isspace follows the locale
// and is undefined for a negative char.
bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

// The result is a plain string that nothing wipes by itself, so a caller joining secret words has
// to wipe it.
std::string joinedWords(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

// The phrase opens the keys, then the service takes the new wrapping.
formMsg resetPassword(api::Client* c, const std::string& email, const models::RecoveryEnvelope& env,
                      const wordsRef& words, const secretRef& password) {
  // An ephemeral key that is not base64 decodes to whatever the decoder
  // gives; an unusable key makes the proof fail below, as a mismatch.
  const core::Bytes eph = core::Base64Decode(env.RecoveryEphPub).value_or(core::Bytes{});
  auto rec = crypto::Recover(email, password->value, words->words, env.RecoveryDHPriv, env.RecoveryMLKEMPriv,
                             env.RecoverySentKey, eph, env.RecoveryToken);
  if (!rec) {
    // The step builder takes its own copy of the prefill, so this one can be wiped only after the
    // call. The message then carries both a next step and an error: the user is back at the
    // phrase, with the words to correct and the reason above them.
    std::string prefill = joinedWords(words->words);
    formMsg f = nextStep(recoveryPhraseStep(c, email, env, prefill));
    wipe(prefill);
    f.err = core::Error("that recovery phrase does not match this address");
    return f;
  }
  auto answer = c->RecoveryComplete(email, password->value, env, *rec);
  if (!answer) return formFailed(recoveryError(clean(answer.error())));
  // The service has revoked the sessions; the tokens here go too.
  c->ClearTokens();
  formMsg f;
  // This runs without the model, so the answer moves into a closure that is called with it later.
  f.done = [resp = std::move(*answer)](model& m) { return afterRecovery(m, resp); };
  return f;
}

formStep emailStep() {
  formStep s;
  s.title = "Reset a forgotten password";
  s.caption = "Your 12 words are checked on this machine. Veltra never sees them.";
  s.fields = {recoveryEmailField()};
  s.submit = "look up";
  s.working = "Looking up your account";
  s.run = [](model& m, const std::vector<std::string>& v) -> loop::Cmd {
    api::Client* c = m.run.client;
    if (c == nullptr) return noAccountService();
    return loop::Do("recoveryStart", [c, email = config::NormalizeRecoveryEmail(v.at(0))]() -> loop::Msg {
      auto env = c->RecoveryStart(email);
      if (!env) return formFailed(recoveryError(clean(env.error())));
      return nextStep(recoveryPhraseStep(c, email, std::move(*env), ""));
    });
  };
  return s;
}

}  // namespace

loop::Cmd recoverForm(model& m) {
  showForm(m, emailStep());
  return input::TextInput::Blink();
}

formField recoveryEmailField() {
  formField f;
  f.label = "Email";
  f.placeholder = examplePlaceholderEmail();
  f.validate = [](std::string_view text) -> core::Status {
    if (auto r = config::ValidateEmail(config::NormalizeRecoveryEmail(text)); !r) return std::unexpected(r.error());
    return {};
  };
  return f;
}

// Lower-cases only A to Z; other bytes pass unchanged and are left for the word-list check to
// refuse. " A\tb  C " gives a, b and c.
std::vector<std::string> phraseWords(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::string word;
    while (i < text.size() && !isSpace(text[i])) {
      const char ch = text[i++];
      word += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    // Trailing blanks bring the loop here with nothing read: for "a " the second pass skips the
    // blank and finds the end. Without this test the count would be one too high.
    if (!word.empty()) out.push_back(std::move(word));
  }
  return out;
}

// The branches set result instead of returning, so that the words are wiped on each path. A new
// check has to do the same. The count comes first, so the later checks see exactly the expected
// number of words.
core::Status validatePhrase(std::string_view text) {
  std::vector<std::string> words = phraseWords(text);
  core::Status result;
  if (words.size() != crypto::kPhraseWords) {
    result = core::Fail(core::Errorf("that is {} words, expected {}", words.size(), crypto::kPhraseWords));
  } else if (const auto bad = crypto::BadWords(words); !bad.empty()) {
    // BadWords gives zero-based positions: a wrong third word is index 2 here and "word 3" in the
    // message.
    const std::string& word = words[static_cast<size_t>(bad.front())];
    std::string msg = fmt::format("word {} ({}) is not a recovery-phrase word", bad.front() + 1, core::Quote(word));
    const auto hints = crypto::SuggestWords(word, kSuggestions);
    if (!hints.empty()) msg += " \u2014 did you mean: " + joinedWords(hints, ", ");
    result = core::Fail(core::Error(clean(msg)));
  } else if (!crypto::EntropyFromMnemonic(words)) {
    result = core::Fail(core::Error("that phrase fails its checksum \u2014 a word is wrong or out of order"));
  }
  wipeAll(words);
  return result;
}

formStep recoveryPhraseStep(api::Client* c, std::string email, models::RecoveryEnvelope env, std::string prefill) {
  formStep s;
  s.title = "Your recovery phrase";
  s.caption = "Paste all 12 words on one line, in order.";
  formField f;
  f.label = "Phrase";
  f.placeholder = "twelve words separated by spaces";
  f.value = std::move(prefill);
  f.validate = validatePhrase;
  s.fields = {std::move(f)};
  s.submit = "continue";
  s.run = [c, email = std::move(email), env = std::move(env)](model&, const std::vector<std::string>& v) -> loop::Cmd {
    // From here the words have shared owners: the command, then the reset step. They are wiped
    // when the last of these goes.
    wordsRef words = makeWords(phraseWords(v.at(0)));
    // Makes no request. A phrase of another account gets through as well, since only opening the
    // keys in resetPassword can tell.
    return loop::Do("recoveryPhrase", [c, email, env, words]() -> loop::Msg {
      return nextStep(recoveryResetStep(c, email, env, words));
    });
  };
  return s;
}

formStep recoveryResetStep(api::Client* c, std::string email, models::RecoveryEnvelope env, wordsRef words) {
  formStep s;
  s.title = "Choose a new password";
  s.caption = "It re-wraps your keys, so it is asked twice: a typo would lock the mailbox rather than fail a login.";
  formField pw;
  pw.label = "New password";
  pw.mask = true;
  pw.validate = [](std::string_view text) { return config::ValidatePassword(text); };
  // Has no validator of its own; the two entries are compared when the form is submitted.
  formField confirm;
  confirm.label = "Confirm";
  confirm.mask = true;
  s.fields = {pw, confirm};
  s.submit = "reset password";
  s.working = "Re-wrapping your keys (Argon2 + ML-KEM, this takes a moment)";
  s.run = [c, email = std::move(email), env = std::move(env), words](model&,
                                                                     const std::vector<std::string>& v) -> loop::Cmd {
    // Compared before the command is made, so a typo costs neither the slow key work nor a
    // request.
    if (v.at(0) != v.at(1)) return formError(core::Error("passwords do not match"));
    if (c == nullptr) return noAccountService();
    // The step keeps its own reference to the words and the envelope, so a second try after a
    // service failure still has them.
    return loop::Do("recoveryReset", [c, email, env, words, password = makeSecret(v.at(0))]() -> loop::Msg {
      return resetPassword(c, email, env, words, password);
    });
  };
  return s;
}

core::Error recoveryError(const core::Error& err) {
  if (!api::IsServiceStatus(err, 429)) return err;
  // WrapAs replaces the message but keeps err underneath, where its status can still be found.
  return core::Error::WrapAs("too many recovery attempts \u2014 wait a few minutes and try again", err);
}

loop::Cmd afterRecovery(model& m, const std::optional<models::RecoveryCompleteResponse>& answer) {
  endSession(m);
  // A missing answer and one without the flag are treated alike: the notice speaks of other
  // devices only when the service has confirmed it.
  if (answer && answer->SessionsRevoked) {
    return notice("password reset \u2014 every device was signed out; sign in again here", noticeLevel::success);
  }
  return notice("password reset \u2014 sign in with the new one", noticeLevel::success);
}

}  // namespace veltra::tui
