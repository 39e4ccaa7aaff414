// Where the tunnel's runtime files live and whose rights this process acts
// with. Every file of the runtime directory is named through getConfigDir.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::tunnel {

inline constexpr std::string_view kInterfaceName = "veltravpn0";
inline constexpr std::string_view kRootRuntimeDir = "/var/run/veltra-vpn";

// The directory rule: a process that is not root and has a non-empty
// XDG_RUNTIME_DIR gets "<XDG_RUNTIME_DIR>/veltra-vpn"; everyone else, root
// always, shares "/var/run/veltra-vpn".
std::string runtimeDirFor(uid_t euid, const char* xdg_runtime_dir);

// The runtime directory of this process (not created here; writers create it
// with mode 0700 on demand).
std::string getConfigDir();
// getConfigDir joined with a file name.
std::string runtimePath(std::string_view file);

// Creates the runtime directory (and missing parents) with mode 0700; an
// existing one keeps its mode. Symbolic links in the parent path are
// resolved first ("/var/run" is one to "/run" on most systems), while the
// directory itself is never a followed link.
core::Status ensureRuntimeDir();

// The effective user id that the root-only writers test.
uid_t effectiveUid();

// Test seams: a fixed runtime directory (empty restores the rule) and a
// pretended effective user id (absent restores geteuid()).
void SetRuntimeDirForTesting(std::string dir);
void SetEffectiveUidForTesting(std::optional<uid_t> euid);

}  // namespace veltra::tunnel
