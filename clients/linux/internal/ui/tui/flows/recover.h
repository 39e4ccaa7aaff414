// Account recovery: a forgotten password replaced with the help of the
// 12-word phrase. The service hands out the key material wrapped under the
// phrase; it is opened here, wrapped again under the new password and sent
// back with a login hash of that password and a proof of the opened key.
// The words never leave the machine. A form flow of three steps: the
// address, the phrase, the new password.
//
//   return recoverForm(m);   // needs no sign-in
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/auth.h"
#include "platform/loop/cmd.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/flows/secret.h"

namespace veltra::api {
class Client;
}

namespace veltra::tui {

namespace loop = platform::loop;

inline constexpr int kSuggestions = 4;

// Opens the flow at its address step.
loop::Cmd recoverForm(model& m);

// The address field: a bare user name is completed with the service's mail
// domain before it is checked.
formField recoveryEmailField();
formStep recoveryPhraseStep(api::Client* c, std::string email, models::RecoveryEnvelope env, std::string prefill);
formStep recoveryResetStep(api::Client* c, std::string email, models::RecoveryEnvelope env, wordsRef words);

// The phrase as the flow uses it: trimmed, lower-cased, split at white space.
std::vector<std::string> phraseWords(std::string_view text);
// The phrase field's check: the count, the first word not in the list
// (with suggestions), the checksum.
core::Status validatePhrase(std::string_view text);
// The service's own 429 becomes the advice to wait; anything else is
// returned as it is.
core::Error recoveryError(const core::Error& err);
// After a reset: signed out here, the account's data dropped, and the
// notice (which says whether every device was signed out).
loop::Cmd afterRecovery(model& m, const std::optional<models::RecoveryCompleteResponse>& answer);

}  // namespace veltra::tui
