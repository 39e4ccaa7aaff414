/*
 * Picks the runtime directory from the effective user id and environment, and creates it on
 * request. Paths are recomputed on each call, so a changed override takes effect at once. One
 * mutex guards both overrides.
 */
#include "tunnel/runtime_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/files.h"

namespace veltra::tunnel {
namespace {

std::mutex g_dir_mu;
std::string g_dir_override;
std::optional<uid_t> g_euid_override;

}  // namespace

std::string runtimeDirFor(uid_t euid, const char* xdg_runtime_dir) {
  if (euid != 0 && xdg_runtime_dir != nullptr && *xdg_runtime_dir != '\0') {
    return core::JoinPath(xdg_runtime_dir, "veltra-vpn");
  }
  return std::string(kRootRuntimeDir);
}

std::string getConfigDir() {
  {
    std::lock_guard lock(g_dir_mu);
    if (!g_dir_override.empty()) return g_dir_override;
  }
  // Called after the lock is released: effectiveUid takes the same non-recursive mutex and would
  // deadlock inside the block above.
  return runtimeDirFor(effectiveUid(), std::getenv("XDG_RUNTIME_DIR"));
}

std::string runtimePath(std::string_view file) { return core::JoinPath(getConfigDir(), file); }

core::Status ensureRuntimeDir() {
  const std::string dir = getConfigDir();
  const auto slash = dir.rfind('/');
  // Only the parent is resolved: with "/var/run" linked to "/run", "/var/run/veltra-vpn" becomes
  // "/run" plus "/veltra-vpn". A slash at position 0 would leave an empty parent.
  if (slash != std::string::npos && slash > 0) {
    char resolved[PATH_MAX];
    if (::realpath(dir.substr(0, slash).c_str(), resolved) != nullptr) {
      return core::MkdirPrivate(std::string(resolved) + dir.substr(slash));
    }
  }
  // A parent that does not exist yet has no link to resolve.
  return core::MkdirPrivate(dir);
}

uid_t effectiveUid() {
  std::lock_guard lock(g_dir_mu);
  return g_euid_override ? *g_euid_override : geteuid();
}

void SetRuntimeDirForTesting(std::string dir) {
  std::lock_guard lock(g_dir_mu);
  g_dir_override = std::move(dir);
}

void SetEffectiveUidForTesting(std::optional<uid_t> euid) {
  std::lock_guard lock(g_dir_mu);
  g_euid_override = euid;
}

}  // namespace veltra::tunnel
