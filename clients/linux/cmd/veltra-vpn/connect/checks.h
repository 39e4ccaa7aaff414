// The checks connect makes before its road, beside requireRoot, requireAuth
// and checkDependencies.
#pragma once

#include <string>

namespace veltra::api {
class Client;
}
namespace veltra::config {
struct Config;
}
namespace veltra::core {
class Error;
}

namespace veltra::cmd {

// Releases a connection that a dead run left in the state file, unless
// another live process owns the tunnel or the tunnel interface exists.
void releaseOrphanedSession(api::Client& client);
// The connection a dead owner left in the state file while its tunnel is
// still up (releaseOrphanedSession leaves it alone then); read before the
// new tunnel's start records its own, to be released once that tunnel is
// gone. Empty when there is none.
std::string deadOwnerConnection();
// At most once a day: the service's version record against this program's
// version; a version below the minimum ends the run.
void checkForUpdates(api::Client& client, config::Config& cfg);
// The subscription hint for an API answer of 402 or 403.
void hintUpgradeOnEntitlementError(const core::Error& err);
// Puts `id` first in the recent servers and saves the settings (a failed
// save is ignored).
void trackRecentServer(config::Config& cfg, const std::string& id);

}  // namespace veltra::cmd
