// Split tunnelling: processes in one cgroup bypass the tunnel. This build
// has no bypass: enabling reports that, disabling has nothing to remove.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::tunnel {

inline const core::Sentinel kErrSplitUnavailable{"split tunnelling is not available in this build"};

// Sets the bypass up; the application list is not used (the bypass covers
// whatever process is in the cgroup).
core::Status EnableSplitTunnel(const std::vector<std::string>& apps);
// Removes every part of the bypass; the error joins the failed steps.
core::Status DisableSplitTunnel();

}  // namespace veltra::tunnel
