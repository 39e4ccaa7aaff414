// The commands of the dispatch table. Each takes the arguments after the
// program's name (args[0] is the command word) and returns the exit status;
// failures end the process through fatal.
#pragma once

#include "program.h"

namespace veltra::cmd {

int cmdTUI(const Args& args);
int cmdConnect(const Args& args);
int cmdDisconnect(const Args& args);
int cmdStatus(const Args& args);
int cmdSplit(const Args& args);
int cmdUninstall(const Args& args);

// Ends the run unless the real user id is 0 and the host tools pass their
// ownership check; the message suggests the elevated command line.
void requireRoot();
// Ends the run when no one is signed in (no token file).
void requireAuth();
// Ends the run when wg-quick, nft or ip is missing from the search path;
// warns when neither resolvconf nor resolvectl is there.
void checkDependencies();

}  // namespace veltra::cmd
