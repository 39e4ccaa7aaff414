// The recovery phrase: made on this machine, shown once, asked back, and
// only then the key material wrapped under it uploaded. A form flow:
// password check (with the second factor when the account has one), the
// key work, the words, a three-word quiz, the upload.
//
//   return phraseForm(m);   // callers check the sign-in
//
// The password and the words live only in the open form's steps (secret.h)
// and are wiped when the form lets go of them; the words are never sent,
// logged or written anywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "crypto/mailkeys.h"
#include "platform/loop/cmd.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/flows/secret.h"

namespace veltra::api {
class Client;
}

namespace veltra::tui {

namespace loop = platform::loop;

inline constexpr int kQuizWords = 3;
inline constexpr int kQuizTries = 3;
inline constexpr std::string_view kGeneratingKeys = "Generating keys (Argon2 + ML-KEM, this takes a moment)";

// Opens the flow at its password step.
loop::Cmd phraseForm(model& m);

// Sends what the key step made: a new recovery wrapping of the account's
// keys, or a whole new key set. Runs on a worker.
using phraseUpload = std::function<core::Status()>;

// The account's vault-wrapped keys; nothing (and no error) when it has
// none yet (the service itself answers 400; the same status on a page in
// front of it is an error like any other).
core::Result<std::optional<crypto::Sealed>> sealedMailKeys(api::Client& c);

// The key step on a worker: a new phrase for the existing keys, or new keys
// with their phrase; answers with the show step, or the error.
loop::Cmd generatePhrase(api::Client* c, std::string email, secretRef password);

formStep phraseShowStep(wordsRef words, phraseUpload upload);
// The quiz over three random positions, or the dead end when none could
// be drawn.
formStep phraseQuizStep(wordsRef words, phraseUpload upload);
// The quiz with its positions given (ascending, below the word count).
formStep phraseQuizStepAt(wordsRef words, phraseUpload upload, std::vector<int> positions);

// The show step's notes: the warning, the words two to a line, and the
// one-line copy.
std::vector<std::string> phraseNotes(const std::vector<std::string>& words);

}  // namespace veltra::tui
