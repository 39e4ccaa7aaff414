// Start-up of every run, before the first argument is looked at.
#pragma once

#include <memory>

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// In order: colour output on or off from the terminal's capabilities, the
// palette for its colour depth, the signal guard; then the settings ("load
// config: " is fatal, except for disconnect, which goes on with the
// defaults and a warning), the desktop-notification switch, the account API
// client, the tunnel manager, the control-plane address and cache hooks,
// and the clean-up after a crashed run, which runs whatever the command.
//
// The services are meant never to be destroyed: the process ends through
// _exit, with worker threads possibly still holding them.
std::unique_ptr<Services> startUp(const Args& args);

}  // namespace veltra::cmd
