// The signed-in session as the UI sees it: a token file and no 401 since
// the last good fetch. A 401 on a server or account fetch expires it (the
// account data goes); the next good fetch or a sign-in revives it.
#pragma once

#include <optional>

#include "core/error.h"

namespace veltra::tui {

struct model;

// Reacts to the outcome of a server or account fetch: none revives the
// session; an API 401 anywhere in the error's chain expires it (one notice,
// however many fetches answer 401); any other error changes nothing.
void noteAuth(model& m, const std::optional<core::Error>& err);

// No token file, or the session expired.
bool signedOut(const model& m);

// Sets sessionDead and drops the account, billing, devices and passkeys.
void clearSession(model& m, bool dead);

}  // namespace veltra::tui
