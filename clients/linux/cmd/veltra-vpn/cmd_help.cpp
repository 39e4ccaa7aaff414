/*
 * Prints the help, version and account texts; the first two return 0, delete-account returns 1.
 */
#include "veltra-vpn/cmd_help.h"

#include "veltra-vpn/usage.h"

namespace veltra::cmd {

int cmdHelp(Services&, const Args&) {
  printUsage();
  return 0;
}

int cmdVersion(Services&, const Args&) {
  printVersion();
  return 0;
}

int cmdDeleteAccount(Services&, const Args&) {
  printDeleteAccount();
  return 1;
}

}  // namespace veltra::cmd
