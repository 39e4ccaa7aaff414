// The tunnel operations of the UI: each checks the model and either
// refuses with a warning notice or starts one privileged action (the
// command-line client run elevated, privileged.h). Keys, the palette, the
// server list and the server detail call them.
//
//   return connect(m, selectedServerID(m));   // "Connecting to de-fra-01"
//   return requestQuit(m);                    // quits, or asks first
#pragma once

#include <string>
#include <string_view>

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Connects to `server` (empty: the saved route), or switches to it while
// connected. Refuses when the session expired, no one is signed in, an
// action runs, multi-hop has no exit, or it is already connected without a
// server to switch to.
loop::Cmd connect(model& m, const std::string& server);
// Cancels a running connect, disconnects, or clears a kill switch left
// blocking; refuses otherwise.
loop::Cmd disconnect(model& m);
// Polls the link and re-fetches the address, and with a token file the
// servers and the account.
loop::Cmd refresh(model& m);
// Quits at once when nothing is up, running or blocking; else asks first.
loop::Cmd requestQuit(model& m);
// The answer yes to the quit question: tears down, then quits.
loop::Cmd quitAfterTeardown(model& m);

// The longest server identifier passed to the child.
inline constexpr size_t kMaxServerID = 64;
// Letters, digits and hyphens, not starting with a hyphen, at most
// kMaxServerID long: what may be handed on as a server identifier.
bool validServerID(std::string_view id);
// The warning for text that is not one (shown sanitised and cut).
loop::Cmd refuseServerID(std::string_view id);

}  // namespace veltra::tui
