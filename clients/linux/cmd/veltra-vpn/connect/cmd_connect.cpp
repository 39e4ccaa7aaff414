#include "veltra-vpn/connect/cmd_connect.h"

#include <unistd.h>

#include "config/tokens.h"
#include "config/validate.h"
#include "core/console.h"
#include "core/text.h"
#include "tunnel/connect_lock.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "ui/caps.h"
#include "veltra-vpn/common/checks.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/connect/args.h"
#include "veltra-vpn/connect/checks.h"
#include "veltra-vpn/connect/road.h"
#include "veltra-vpn/connect/servers.h"
#include "veltra-vpn/connect/switch.h"

namespace veltra::cmd {

namespace {

// The exit server's country, or the warning that drops a saved one.
void resolveExitServer(api::Client& client, Route& plan, bool from_flag) {
  auto server = findServerByID(apiServerList(client), plan.exit_server);
  if (server && server->Online) {
    plan.exit_country = core::AsciiUpper(server->Location);
    plan.multi_hop = true;
    return;
  }
  if (from_flag) {
    if (!server)
      fatal("exit server {} not found — run 'veltra-vpn servers' to see valid IDs", core::Quote(plan.exit_server));
    fatal("exit server {} is offline", core::Quote(plan.exit_server));
  }
  core::Errf("Warning: saved exit node {} is unavailable; the API will pick one in {}\n", core::Quote(plan.exit_server),
             plan.exit_country);
  plan.exit_server.clear();
}

}  // namespace

int cmdConnect(Services& services, const Args& args) {
  config::Config& cfg = services.settings;
  const ConnectArgs a = parseConnectArgs(args, cfg.MultiHop);
  // Leading a new session detaches from the terminal's job control; a
  // failure (already a leader) changes nothing.
  if (a.detach) (void)setsid();
  if (a.help) {
    printConnectUsage();
    return 0;
  }
  // The start-up guard stays until connect's own signal wait exists: an
  // interrupt during the road still ends the process at once, but the
  // checklist and the cursor are put back first.
  requireRoot(args);
  if (auto lock = tunnel::AcquireConnectLock(); !lock) {
    // A lock that cannot be taken for another reason (the runtime directory
    // unwritable, the lock path not a file) is reported as it is: the run
    // stops rather than going on as a second owner.
    if (!lock.error().Is(tunnel::kErrConnectLockHeld)) fatal("{}", lock.error());
    if (switchRunningTunnel(a)) return 0;
    fatal("another veltra-vpn connect is already managing the tunnel — run 'veltra-vpn disconnect' first");
  }
  // A request found now was left for an owner that is gone: whoever asked
  // has stopped waiting, and this owner must not switch to it.
  tunnel::ClearSwitchRequest();
  requireAuth();
  // Signed in and the tunnel's one owner: the token key's derivation
  // (Argon2id over 64 MiB) starts now, on a thread of its own, beside the
  // dependency and version checks, and every request that needs the key
  // (the orphan's release, a server list, the road's connect) waits for it
  // instead of deriving it again. A connect that handed a switch over or
  // stopped at its lock or its sign-in never pays for it.
  config::StartTokenKeyWarmUp();
  releaseOrphanedSession(services.client);
  checkDependencies();
  checkForUpdates(services.client, cfg);

  if (!a.unknown_flag.empty()) {
    fatal("Unknown flag {} for connect (see: veltra-vpn connect --help)", core::Quote(a.unknown_flag));
  }
  Route plan;
  plan.multi_hop = a.multi_hop;
  plan.server_id = a.server;
  if (a.interactive) {
    if (!ui::Current().interactive) fatal("connect -i needs an interactive terminal");
    plan.server_id = pickServerInteractive(services);
  }
  if (!plan.server_id.empty() && !config::IsServerID(plan.server_id)) {
    fatal("Invalid server ID {}: must contain only alphanumeric characters and hyphens", core::Quote(plan.server_id));
  }
  plan.exit_server = a.exit_flag ? a.exit_server : (plan.multi_hop ? cfg.ExitServerID : "");
  if (!plan.exit_server.empty() && !config::IsServerID(plan.exit_server)) {
    fatal("Invalid exit server ID {}: must contain only alphanumeric characters and hyphens",
          core::Quote(plan.exit_server));
  }

  plan.exit_country = cfg.ExitCountry;
  if (!plan.exit_server.empty()) resolveExitServer(services.client, plan, a.exit_flag);
  if (plan.multi_hop) {
    if (plan.exit_country.empty()) {
      fatal(
          "Multi-hop needs an exit country: set one with `veltra-vpn config exit-country <CC>` (add --exit-server "
          "<id> to pin a specific server)");
    }
    if (!config::IsCountryCode(plan.exit_country)) {
      fatal("Invalid exit country {}: must be a 2-letter uppercase country code (e.g., CH, US)",
            core::Quote(plan.exit_country));
    }
    if (cfg.Obfuscation) {
      fatal(
          "Stealth mode cannot be combined with multi-hop. Turn stealth off in Compatibility settings, or connect "
          "single-hop.");
    }
  }
  runConnectRoad(services, std::move(plan));
  return 0;
}

}  // namespace veltra::cmd
