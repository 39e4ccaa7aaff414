#include "veltra-vpn/startup.h"

#include <unistd.h>

#include "config/validate.h"
#include "core/console.h"
#include "tunnel/control_plane.h"
#include "tunnel/orphans.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/notify/notify.h"
#include "ui/restore.h"
#include "veltra-vpn/common/fatal.h"

namespace veltra::cmd {

namespace {

// disconnect must be able to take the tunnel and the kill switch down
// whatever state the settings file is in: without it, a damaged file would
// leave the machine cut off.
bool runsDisconnect(const Args& args) { return !args.empty() && (args[0] == "disconnect" || args[0] == "down"); }

}  // namespace

std::unique_ptr<Services> startUp(const Args& args) {
  // The first Current of the process: the capabilities describe the
  // terminal as it was at start.
  ui::SetColorEnabled(ui::Current().color);
  ui::SetColorProfile(ui::DetectColorProfile());
  std::function<void()> release_guard = ui::Guard();

  auto loaded = config::Load();
  if (!loaded && runsDisconnect(args)) {
    core::Warnf("load config: {}; going on with the default settings", loaded.error());
    loaded = config::DefaultConfig();
  }
  if (!loaded) fatal("load config: {}", loaded.error());
  notify::SetEnabled(!loaded->NotificationsOff);
  // The place for a check of the configured API address; it accepts every
  // address today, but an error would stop the program here.
  if (auto st = config::CheckAPIEndpoint(); !st) fatal("{}", st.error());

  auto services =
      std::make_unique<Services>(std::move(*loaded), api::ClientOptions::FromBuildSettings(), std::move(release_guard));
  // The kill switch lets the API's addresses through, and the API dialer
  // falls back to the addresses cached for it when the name does not
  // resolve (as happens with the tunnel half up).
  tunnel::SetControlPlane(services->client.BaseURL());
  services->client.SetControlPlaneFallback([](const std::string&) { return tunnel::ControlPlaneCache(); });
  // The services are never destroyed, so the client's Close comes from the
  // process's one way out.
  setProcessEnd([client = &services->client] { client->Close(); });

  // Only root can remove what a crashed session left (nft tables, the
  // interface); a user's run, the terminal UI's above all, would only pay
  // for the failing nft runs before its first screen.
  if (::geteuid() == 0) tunnel::CleanupOrphans();
  return services;
}

}  // namespace veltra::cmd
