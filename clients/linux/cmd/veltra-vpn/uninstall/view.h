// How `uninstall` shows its plan.
#pragma once

#include <string>

#include "uninstall/uninstall.h"

namespace veltra::cmd {

// "the apt package", "the tarball installer", ...
std::string installedByLabel(const uninstall::Plan& plan);

// The plan: the heading, what installed it, one line per step, the hint
// about kept settings and the plan's notes. Paths come from the host, so
// they are shown without their control characters.
std::string uninstallPlanText(const uninstall::Plan& plan);

}  // namespace veltra::cmd
