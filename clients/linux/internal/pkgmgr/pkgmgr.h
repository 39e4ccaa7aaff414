// Install hints in the commands of the machine's own package manager. The
// hints are text for the console; nothing here runs a package manager.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "privilege/host.h"

namespace veltra::pkgmgr {

struct Distro {
  std::string ProbeCommand;  // its presence on PATH selects the row
  std::string ManagerName;
  std::string Install;                          // installs packages by name, without the elevation prefix
  std::string LocalInstall;                     // installs a downloaded file ("<pkg>" is the base name); may be empty
  std::string ResolverHint;                     // the hint for a missing resolvconf; "@sudo@" is the elevation prefix
  std::map<std::string, std::string> Packages;  // command -> package name(s)
};

// The known managers in detection order.
const std::vector<Distro>& Distros();

// One line telling how to install the package that provides `command`.
std::string InstallHint(const std::string& command);
std::string InstallHint(const std::string& command, const privilege::Host& host);

// A lower-case clause that continues "... and <clause>": how to install a
// downloaded release package.
std::string LocalInstallHint();
std::string LocalInstallHint(const privilege::Host& host);

}  // namespace veltra::pkgmgr
