// Traffic padding: cover packets sent through the tunnel while a session
// runs. This build sends none: starting reports that, stopping is a no-op.
#pragma once

#include <string>

#include "core/error.h"

namespace veltra::tunnel {

inline const core::Sentinel kErrPaddingUnavailable{"traffic padding is not available in this build"};

// Starts the padding task (stopping a running one first).
core::Status StartPadding(const std::string& server_endpoint);
// Stops the padding task; a no-op when none runs.
void StopPadding();

}  // namespace veltra::tunnel
