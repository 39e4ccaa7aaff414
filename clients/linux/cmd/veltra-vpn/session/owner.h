// The connected owner: supervision start, the wait for a signal or a
// disconnect request, and the teardown in its fixed order.
#pragma once

#include <functional>

#include "veltra-vpn/session/session.h"

namespace veltra::cmd {

// Supervises `session` (filled by the road, alive until the process ends)
// and returns once everything the road set up has been removed. The
// session panel is stopped (`stop_panel`) once the supervision's tasks are
// told to end, before anything is torn down.
void superviseAndTearDown(VpnSession& session, const std::function<void()>& stop_panel);

}  // namespace veltra::cmd
