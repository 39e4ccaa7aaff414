// Checks the connect command makes before it changes anything.

#include "commands.h"
#include "core/console.h"
#include "core/process.h"
#include "fatal.h"
#include "pkgmgr/pkgmgr.h"
#include "startup.h"

namespace veltra::cmd {

void requireAuth() {
  if (!hasTokens()) fatal("Not logged in. Run: veltra-vpn login");
}

void checkDependencies() {
  for (const char* tool : {"wg-quick", "nft", "ip"}) {
    if (!core::LookPath(tool)) fatal("{} not found. {}", tool, pkgmgr::InstallHint(tool));
  }
  // wg-quick hands the tunnel's DNS line to one of these; without either a
  // DNS setting fails late, inside wg-quick, so say it now.
  if (!core::LookPath("resolvconf") && !core::LookPath("resolvectl")) {
    core::Errf(
        "Warning: no DNS resolver integration found (need 'resolvconf' or systemd-resolved's 'resolvectl'). "
        "Connecting with a DNS setting may fail. {}\n",
        pkgmgr::InstallHint("resolvconf"));
  }
}

}  // namespace veltra::cmd
