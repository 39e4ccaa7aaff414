// Sign-in, the second factor and registration, as form flows. The password
// never leaves the machine: the API client sends a hash derived from it.
//
//   return loginForm(m);      // the "l" key, the palette, the account rows
//   return registerForm(m);
#pragma once

#include <functional>

#include "core/error.h"
#include "models/auth.h"
#include "platform/loop/cmd.h"
#include "ui/tui/flows/form.h"

namespace veltra::api {
class Client;
}

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

using continuation = std::function<loop::Cmd(model&)>;

loop::Cmd loginForm(model& m);
loop::Cmd registerForm(model& m);

// The code step (with "ctrl+k" for the security key when both are offered)
// or the key-only step for a sign-in answer that asks for a second factor;
// `done` runs once it succeeds.
formStep secondFactorStep(api::Client* c, const models::LoginResponse& answer, continuation done);
// The security key: the tools and the service's options first, then the
// key's turn (key_turn.h): the terminal handed over, the finish request.
loop::Cmd passkeySignIn(api::Client* c, const models::LoginResponse& answer, continuation done);
// A sign-in the service rejected (its own 401) gets the forgotten-password
// advice.
core::Error signInError(const core::Error& err);
// After every sign-in and registration: "signed in", the account and the
// server list fetched anew.
loop::Cmd afterSignIn(model& m);

}  // namespace veltra::tui
