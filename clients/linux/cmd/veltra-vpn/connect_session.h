// The connected owner: supervision start, the wait for a signal or a
// disconnect request, and the teardown in its fixed order.
#pragma once

#include "session.h"

namespace veltra::cmd {

// Supervises `session` (filled by the road, alive until the process ends)
// and returns once everything the road set up has been removed.
void superviseAndTearDown(VpnSession& session);

}  // namespace veltra::cmd
