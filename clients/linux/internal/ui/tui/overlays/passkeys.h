// The passkeys overlay on the Settings pane: the account's security-key
// passkeys (the model's `passkeys`, filled by the account fetch), renaming
// and removing one, and enrolling a new one through the libfido2 tools
// with the terminal handed over while the key is touched.
//
//   return openPasskeys(m);     // "sign in first — press l" while signed out
//   return passkeyAddForm(m);   // tools and key checked, then the name form
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "models/account.h"
#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/overlays/passkeys_state.h"

namespace veltra::api {
class Client;
}

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The overlay's state at start: closed, the rename input's prompt and
// limit set.
passkeyState newPasskeyState();

// The end of a rename or removal request.
struct passkeyDoneMsg {
  std::string action;  // "<name> removed" or "renamed to <name>"
  std::optional<core::Error> err;
};

std::optional<models::PasskeyInfo> selectedPasskey(const model& m);
loop::Cmd handlePasskeyRename(model& m, const loop::Key& key);
loop::Cmd removePasskey(model& m, const models::PasskeyInfo& p);
loop::Cmd renamePasskey(model& m, const std::string& id, const std::string& name);
loop::Cmd onPasskeyDone(model& m, const passkeyDoneMsg& msg);

// Refused while signed out, without the libfido2 tools or without a
// connected key (a notice each); else the enrolment form.
loop::Cmd passkeyAddForm(model& m);
// The begin request, the key with the terminal handed over, the finish
// request under `name`; answers the form.
loop::Cmd enrolPasskey(api::Client* c, std::string name);

}  // namespace veltra::tui
