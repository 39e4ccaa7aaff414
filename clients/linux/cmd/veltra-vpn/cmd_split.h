// split: "split run <command>" starts a program outside the tunnel; any
// other word after split only points to the app's pane.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdSplit(Services& services, const Args& args);

}  // namespace veltra::cmd
