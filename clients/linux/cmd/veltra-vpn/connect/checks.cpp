/*
 * Session clean-up and the daily update check for a connect that already holds the lock and is
 * signed in, plus two small helpers. The clean-up and the dead-owner lookup read the same
 * persisted connection ID and divide the cases by the tunnel interface: one acts only while it is
 * down, the other answers only while it is up. The update check and the recent servers both change
 * the shared settings and save them.
 */
#include "veltra-vpn/connect/checks.h"

#include <unistd.h>

#include <chrono>

#include "api/client.h"
#include "config/config.h"
#include "core/console.h"
#include "models/version.h"
#include "pkgmgr/pkgmgr.h"
#include "tunnel/connect_lock.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "ui/color.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/program.h"
#include "veltra-vpn/connect/args.h"
#include "veltra/build_settings.h"

namespace veltra::cmd {

void releaseOrphanedSession(api::Client& client) {
  const pid_t owner = tunnel::OwnerPID();
  // The caller holds the connect lock by now, so the PID on record can be this process's own,
  // which must not block the release.
  if ((owner > 0 && owner != getpid()) || tunnel::InterfaceUp()) return;
  const std::string id = tunnel::LoadPersistedConnectionID();
  if (id.empty()) return;
  if (auto st = client.Disconnect(id); !st) {
    // The state file stays, so the next connect tries again.
    core::Warnf("releasing the previous session failed: {}", st.error());
    return;
  }
  tunnel::ClearPersistedState();
}

std::string deadOwnerConnection() {
  if (!tunnel::InterfaceUp()) return "";
  return tunnel::LoadPersistedConnectionID();
}

void checkForUpdates(api::Client& client, config::Config& cfg) {
  using namespace std::chrono;
  const int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // Zero means no check is on record. A check 3600 seconds ago is under 86400, so the service is
  // not asked.
  if (cfg.LastUpdateCheck > 0 && now - cfg.LastUpdateCheck < 24 * 3600) return;
  auto info = client.GetVersion();
  if (!info) return;  // asked again on the next connect
  const std::string version(kProgramVersion);
  // A dev build still asks and records the time, but compares nothing.
  if (version != "dev") {
    const std::string download(settings::kDownloadUrl);
    if (!info->MinClientVersion.empty() && models::CompareVersions(version, info->MinClientVersion) < 0) {
      core::Errf("\n  {} This version of Veltra VPN ({}) is no longer supported.\n", ui::Colored(ui::Danger, "!!"),
                 ui::ColoredBold(ui::Strong, version));
      core::Errf("  Please update to {} or later: download the latest package from\n",
                 ui::Colored(ui::Success, info->MinClientVersion));
      core::Errf("  {} and {}\n\n", download, pkgmgr::LocalInstallHint());
      // Ends before the time is recorded, so an unsupported version is stopped on every connect,
      // not once a day.
      exitProcess(1);
    }
    if (!info->LatestClientVersion.empty() && models::CompareVersions(version, info->LatestClientVersion) < 0) {
      core::Errf("\n  {} A newer version of Veltra VPN is available ({}). You are running {}.\n",
                 ui::Colored(ui::Warning, "Note:"), ui::Colored(ui::Success, info->LatestClientVersion),
                 ui::ColoredBold(ui::Strong, version));
      core::Errf("  Download the latest package from {}\n  and {}\n\n", download, pkgmgr::LocalInstallHint());
    }
  }
  cfg.LastUpdateCheck = now;
  (void)config::Save(cfg);
}

void hintUpgradeOnEntitlementError(const core::Error& err) {
  const api::StatusError* se = api::AsStatusError(err);
  // Null means the error carries no API status; a 401, for example, also prints nothing.
  if (se == nullptr || (se->Code != 402 && se->Code != 403)) return;
  core::Errf("  {}\n", ui::Colored(ui::Muted, "No active subscription? Run `veltra-vpn upgrade` to purchase one."));
}

void trackRecentServer(config::Config& cfg, const std::string& id) {
  cfg.RecentServers = withRecentServer(cfg.RecentServers, id);
  (void)config::Save(cfg);
}

}  // namespace veltra::cmd
