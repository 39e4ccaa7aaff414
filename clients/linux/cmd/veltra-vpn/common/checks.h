// The checks a command makes before it changes anything on the host.
#pragma once

#include "veltra-vpn/common/program.h"

namespace veltra::cmd {

// Ends the run unless the real user id is 0 and the host tools pass their
// ownership check; the message suggests the elevated command line, built
// from `args` (the words after the program's name).
void requireRoot(const Args& args);
// Ends the run when no one is signed in (no token file).
void requireAuth();
// Ends the run when wg-quick, nft or ip is missing from the search path;
// warns when neither resolvconf nor resolvectl is there.
void checkDependencies();

}  // namespace veltra::cmd
