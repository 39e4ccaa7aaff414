#include "connect_session.h"

#include <signal.h>

#include <chrono>
#include <memory>
#include <stop_token>

#include "core/console.h"
#include "core/signals.h"
#include "services.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch.h"
#include "tunnel/manager.h"
#include "tunnel/padding.h"
#include "tunnel/pathwatch.h"
#include "tunnel/public_status.h"
#include "tunnel/split.h"
#include "tunnel/stealth.h"
#include "ui/color.h"

namespace veltra::cmd {

namespace {

void tearDown(VpnSession& s) {
  Services& sv = *s.services;
  // Held until the process ends: no recovery may start or finish from here.
  s.mu.lock();
  const std::string conn_id = s.connID;

  core::Out("\nDisconnecting...\n");
  tunnel::StopWstunnel();
  tunnel::StopPadding();
  if (auto st = sv.manager.Stop(); !st) core::Errf("Warning: {}\n", st.error());
  if (auto st = tunnel::DisableKillSwitch(); !st) core::Errf("Warning: kill switch cleanup: {}\n", st.error());
  if (auto st = tunnel::DisableSplitTunnel(); !st) core::Errf("Warning: split tunnel cleanup: {}\n", st.error());
  if (sv.settings.DNSBlocking) {
    if (auto st = tunnel::DisableDNSBlocking(); !st) core::Errf("Warning: DNS blocking cleanup: {}\n", st.error());
  }
  if (!conn_id.empty()) (void)sv.client.DisconnectCtx(api::Context::WithTimeout(std::chrono::seconds(5)), conn_id);
  tunnel::ClearPublicStatus();
  notifyDesktop("normal", "Disconnected", "Traffic is no longer going through the VPN.");
  core::Out(ui::Colored(ui::Success, "Disconnected.") + "\n");
}

}  // namespace

void superviseAndTearDown(VpnSession& session) {
  auto* done = new DoneSignal;

  // The path watcher is optional: without it the session just does not
  // react to address changes.
  std::stop_source path_stop;
  (void)tunnel::WatchPathChanges(path_stop.get_token(), [] {});

  // Switching the server of a running tunnel is not in this build; the
  // listener still wakes on every request so none is lost once it is.
  auto listener = std::make_unique<SwitchListener>(nullptr);

  // From here the owner handles the three signals itself: the start-up
  // guard (which restores the terminal and dies) gives way to the wait.
  session.services->releaseGuard();
  core::Subscription stop_signals = core::Subscribe({SIGINT, SIGTERM, SIGHUP}, [done](int) { done->Close(); });

  done->Wait();

  session.shutdown();
  listener->Stop();
  path_stop.request_stop();
  tearDown(session);
}

}  // namespace veltra::cmd
