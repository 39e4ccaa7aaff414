// The owner's road once the checks have passed: from the key pair to the
// connected summary, then the supervised session and its teardown.
#pragma once

#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/steps.h"

namespace veltra::cmd {

// Runs the road for `route`, supervises the session until a signal or a
// disconnect request, and tears it down. Failures end the process.
void runConnectRoad(Services& services, Route route);

}  // namespace veltra::cmd
