// The network path-change watcher: calls back when the machine's addresses
// or default routes outside the tunnel really changed. This build watches
// nothing: starting reports that, and the caller goes on without it.
#pragma once

#include <functional>
#include <stop_token>

#include "core/error.h"

namespace veltra::tunnel {

inline const core::Sentinel kErrPathWatchUnavailable{"the path-change watcher is not available in this build"};

// Starts watching until `stop` is requested; returns at once.
core::Status WatchPathChanges(std::stop_token stop, std::function<void()> on_change);

}  // namespace veltra::tunnel
