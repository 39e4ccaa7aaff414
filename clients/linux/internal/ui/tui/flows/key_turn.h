// The security key's turn in a form flow, the one step that signing in with
// a key and enrolling one share: with the service's options in hand, the
// terminal is handed to the libfido2 tool (which may ask for the key's PIN
// and waits for a touch, the prompt printed first), and once the screen is
// back the finish request runs in the background with what the key gave.
//
//   auto options = c->WebAuthnBegin(temp);           // in a background command
//   return keyTurn({"Verifying", "passkeyAssert", "passkeyFinish"}, std::move(*options), passkey::Assert,
//                  [c, temp](const std::string& assertion) -> loop::Msg { ... c->WebAuthnFinish(...) ... });
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/loop/cmd.h"
#include "ui/tui/flows/form.h"

namespace veltra::tui {

namespace loop = platform::loop;

struct keyTurnLabels {
  std::string working;  // the form's busy text while the key and the finish run
  std::string tool;     // the label of the handed-over terminal's command
  std::string finish;   // the label of the finish request
};

// The form's answer that hands the terminal to `tool` over `options`. A
// failure of the key ends the step with the passkey package's words for
// it; else `finish`, given the key's answer, makes the form's next message.
formMsg keyTurn(const keyTurnLabels& labels, std::string options,
                std::function<core::Result<std::string>(std::string_view)> tool,
                std::function<loop::Msg(const std::string&)> finish);

// The touch prompt, on standard output while the terminal is handed over.
void printTouchPrompt();

}  // namespace veltra::tui
