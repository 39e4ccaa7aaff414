// The options of `uninstall` and its usage text.
#pragma once

#include <string>

#include "core/error.h"
#include "veltra-vpn/common/program.h"

namespace veltra::cmd {

struct UninstallOptions {
  bool help = false;     // -h, --help: the usage text; later words are not read
  bool yes = false;      // -y, --yes: no confirmation
  bool purge = false;    // --purge: the sign-in, the settings and the keyring entry too
  bool dry_run = false;  // --dry-run: the plan only, without root

  bool operator==(const UninstallOptions&) const = default;
};

// The words after "uninstall", read in order; the first unknown one is the
// error, its text the fatal message.
core::Result<UninstallOptions> parseUninstallOptions(const Args& args);

std::string uninstallUsageText();

}  // namespace veltra::cmd
