// The dispatch on the first argument, through the command table.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// Runs the command the first argument names (the app or the usage text
// without one) and ends the process, after the hand-off pause.
[[noreturn]] void dispatch(Services& services, const Args& args);

}  // namespace veltra::cmd
