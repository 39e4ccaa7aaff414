// The words that only print: help, version and delete-account.
#pragma once

#include "veltra-vpn/program.h"
#include "veltra-vpn/services.h"

namespace veltra::cmd {

int cmdHelp(Services& services, const Args& args);
int cmdVersion(Services& services, const Args& args);
// Points to the account page; exit status 1.
int cmdDeleteAccount(Services& services, const Args& args);

}  // namespace veltra::cmd
