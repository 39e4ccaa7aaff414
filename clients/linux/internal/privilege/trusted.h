// Programs that this process has run as root must come from where no
// ordinary user can write: otherwise a directory early on the user's search
// path, or a writable copy of our own executable, would turn a privilege
// helper's "yes" into root for whoever wrote there.
//
//   auto setsid = TrustedProgram("setsid");       // "/usr/bin/setsid", or nullopt
//   if (auto st = CheckRunsAsRoot(exe); !st) ...  // refuse to elevate it
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "privilege/host.h"

namespace veltra::privilege {

// Searched before the search path, in this order.
inline const std::vector<std::string> kSystemDirs = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

// Whether `path` may be run as root: it resolves to a regular file owned by
// root that neither its group nor others may write, and every directory
// above it is owned by root and not writable by group or others (a
// sticky directory, whose entries only their owner may replace, is fine).
core::Status CheckRunsAsRoot(const std::string& path);

// `name` from the first of `dirs` that holds it as an executable passing
// CheckRunsAsRoot, else the search path's `name` when it passes the check;
// nullopt when neither has a usable one.
std::optional<std::string> TrustedProgram(const std::string& name, const Host& host,
                                          const std::vector<std::string>& dirs = kSystemDirs);
std::optional<std::string> TrustedProgram(const std::string& name);

}  // namespace veltra::privilege
