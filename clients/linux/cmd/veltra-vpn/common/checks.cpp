#include "veltra-vpn/common/checks.h"

#include <unistd.h>

#include <string>

#include "config/tokens.h"
#include "core/console.h"
#include "core/process.h"
#include "pkgmgr/pkgmgr.h"
#include "privilege/helper.h"
#include "tunnel/binaries.h"
#include "veltra-vpn/common/fatal.h"

namespace veltra::cmd {

void requireRoot(const Args& args) {
  if (getuid() != 0) {
    const privilege::Helper helper = privilege::Detect();
    if (!helper.Available()) {
      fatal("This command requires root privileges. {}", core::Error(privilege::kErrNoHelper));
    }
    // The arguments go back unquoted, exactly as the user typed them apart
    // from the blanks between them.
    std::string line;
    for (const auto& a : args) {
      if (!line.empty()) line += ' ';
      line += a;
    }
    fatal("This command requires root privileges. Run: {}veltra-vpn {}", helper.Prefix(), line);
  }
  if (auto st = tunnel::ValidatePrivilegedBinaries(); !st) {
    fatal("Privileged-binary validation failed: {}", st.error());
  }
}

void requireAuth() {
  if (!config::HasTokens()) fatal("Not logged in. Run: veltra-vpn login");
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
