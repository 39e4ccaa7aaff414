// The signed-in session as the UI sees it: a token file and no 401 since
// the last good fetch. A 401 on a server or account fetch expires it (the
// account data goes); the next good fetch or a sign-in revives it.
#pragma once

#include <optional>

#include "core/error.h"

namespace veltra::tui {

struct model;

// Reacts to the outcome of a server or account fetch: none revives the
// session; the service's own 401 anywhere in the error's chain expires it
// (one notice, however many fetches answer 401); any other error, a 401
// whose body was not JSON (StatusError::ForeignBody) among them, changes
// nothing.
void noteAuth(model& m, const std::optional<core::Error>& err);

// No token file, or the session expired.
bool signedOut(const model& m);

// Sets sessionDead and drops the account, billing, devices and passkeys.
void clearSession(model& m, bool dead);

// The session ended on this computer (a sign-out, a password reset): its
// data goes (clearSession, not expired), so do the server list, its error
// and the latencies, which only a signed-in account may fetch, and both
// cursors go back to the top. Overlays and the tunnel are left as they are.
void endSession(model& m);

}  // namespace veltra::tui
