// app (alias tui, and the bare command on a terminal): the full-screen app.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdTUI(Services& services, const Args& args);

}  // namespace veltra::cmd
