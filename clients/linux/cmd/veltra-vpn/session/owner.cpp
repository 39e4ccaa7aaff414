#include "veltra-vpn/session/owner.h"

#include <signal.h>

#include <chrono>

#include "core/console.h"
#include "core/signals.h"
#include "tunnel/dnsblock.h"
#include "tunnel/padding.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/stealth/stealth.h"
#include "ui/color.h"
#include "ui/notify/notify.h"
#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/steps.h"
#include "veltra-vpn/session/supervision.h"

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
  if (auto st = bringDown(sv); !st) core::Errf("Warning: {}\n", st.error());
  if (auto st = disarmKillSwitch(sv); !st) core::Errf("Warning: kill switch cleanup: {}\n", st.error());
  if (auto st = tunnel::DisableSplitTunnel(); !st) core::Errf("Warning: split tunnel cleanup: {}\n", st.error());
  if (sv.settings.DNSBlocking) {
    if (auto st = tunnel::DisableDNSBlocking(); !st) core::Errf("Warning: DNS blocking cleanup: {}\n", st.error());
  }
  if (!conn_id.empty()) (void)sv.client.DisconnectCtx(api::Context::WithTimeout(std::chrono::seconds(5)), conn_id);
  tunnel::ClearPublicStatus();
  // A switch asked for while this owner went away is not left for the next.
  tunnel::ClearSwitchRequest();
  notify::Send("normal", "Disconnected", "Traffic is no longer going through the VPN.");
  core::Out(ui::Colored(ui::Success, "Disconnected.") + "\n");
}

}  // namespace

void superviseAndTearDown(VpnSession& session, const std::function<void()>& stop_panel) {
  auto* done = new DoneSignal;
  // Never destroyed, like the session: its tasks are not waited for, and a
  // switch may be blocked on the session's lock, which teardown keeps.
  auto* supervision = new Supervision(session, [done](const std::string& reason) { requestDisconnect(*done, reason); });

  // From here the owner handles the three signals itself: the start-up
  // guard (which restores the terminal and dies) gives way to the wait.
  session.services->releaseGuard();
  core::Subscription stop_signals = core::Subscribe({SIGINT, SIGTERM, SIGHUP}, [done](int) { done->Close(); });

  done->Wait();

  session.shutdown();
  supervision->Stop();
  if (stop_panel) stop_panel();
  tearDown(session);
}

}  // namespace veltra::cmd
