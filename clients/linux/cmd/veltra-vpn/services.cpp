#include "services.h"

#include <memory>

#include "api/client.h"
#include "config/config.h"
#include "config/tokens.h"
#include "config/validate.h"
#include "fatal.h"
#include "startup.h"
#include "tunnel/control_plane.h"
#include "ui/notify/notify.h"

namespace veltra::cmd {

namespace {

// Built once before the first command and never destroyed: the process
// ends through _exit, with worker threads possibly still holding them.
config::Config* g_settings = nullptr;
api::Client* g_client = nullptr;

}  // namespace

void startServices() {
  auto loaded = config::Load();
  if (!loaded) fatal("load config: {}", loaded.error());
  g_settings = new config::Config(std::move(*loaded));
  notify::SetEnabled(!g_settings->NotificationsOff);
  // The place for a check of the configured API address; it accepts every
  // address today, but an error would stop the program here.
  if (auto st = config::CheckAPIEndpoint(); !st) fatal("{}", st.error());

  g_client = new api::Client(api::ClientOptions::FromBuildSettings());
  // The kill switch lets the API's addresses through, and the API dialer
  // falls back to the addresses cached for it when the name does not
  // resolve (as happens with the tunnel half up).
  tunnel::SetControlPlane(g_client->BaseURL());
  g_client->SetControlPlaneFallback([](const std::string&) { return tunnel::ControlPlaneCache(); });

  startHostServices();
}

config::Config* settings() { return g_settings; }
api::Client* apiClient() { return g_client; }

bool hasTokens() { return config::HasTokens(); }

}  // namespace veltra::cmd
