// Starting the elevated child: what is run as root, where its output goes,
// and which executable that is. privileged.h's actions start their children
// through runPrivileged.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "privilege/helper.h"

namespace veltra::tui {

// What the child is started as: `setsid` ("" when there is none) with
// "-w" and the executable, or the executable alone with "--detach" after a
// connect's arguments; then the helper's wrapping.
std::vector<std::string> privilegedArgv(const privilege::Helper& helper, const std::string& exe,
                                        const std::string& setsid, const std::vector<std::string>& args);

// Starts the child with no input and both outputs in the session log,
// without waiting for it.
core::Result<core::WatchedChild> runPrivileged(const privilege::Helper& helper, const std::vector<std::string>& args);

// The executable to elevate: the running program's, links resolved,
// refused unless only root can change it. Tests put another in its place
// (empty restores the running program's).
core::Result<std::string> privilegedExecutable();
void setExecutableForTesting(std::string path);

}  // namespace veltra::tui
