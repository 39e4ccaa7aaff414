// Enrolling a passkey: the tools and the connected key first, then a form
// for its name; on submit the service's creation options, the key itself
// with the terminal handed over (it may ask for its PIN and waits for a
// touch), and the finish request once the screen is back. The flow ends
// with `reopen`, which puts the user back where the enrolment started.
//
//   return passkeyAddForm(m, openPasskeys);   // the passkeys overlay's "a"
#pragma once

#include <string>

#include "platform/loop/cmd.h"
#include "ui/tui/flows/signin.h"

namespace veltra::api {
class Client;
}

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Refused while signed out, without the libfido2 tools or without a
// connected key (a notice each); else the enrolment form.
loop::Cmd passkeyAddForm(model& m, continuation reopen);
// The begin request, the key with the terminal handed over, the finish
// request under `name`; answers the form, which ends with the notice, the
// account fetched anew and `reopen`.
loop::Cmd enrolPasskey(api::Client* c, std::string name, continuation reopen);

}  // namespace veltra::tui
