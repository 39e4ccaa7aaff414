// How long ago the tunnel's newest WireGuard handshake was.
#pragma once

#include <chrono>
#include <optional>

#include "core/error.h"

namespace veltra::tunnel {

// Runs "wg show veltravpn0 latest-handshakes". Absent when no peer has shaken
// hands yet; an error when wg could not be run or failed (the interface is
// gone, say), passed on as it came.
core::Result<std::optional<std::chrono::nanoseconds>> LatestHandshakeAge();

}  // namespace veltra::tunnel
