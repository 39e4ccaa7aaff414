// The owner's road, one named step a checklist line: key pair, server,
// ML-KEM key, the API's connection, the sealed pre-shared key, the
// configuration, the post-quantum check, the optional stealth transport and
// kill switch, the tunnel, split tunnelling, DNS blocking, the status file
// and padding. Every failure after the API's answer releases that
// connection before the process ends.

#include "veltra-vpn/connect/road.h"

#include <optional>

#include "core/console.h"
#include "core/files.h"
#include "tunnel/keys.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/public_status.h"
#include "tunnel/stealth/stealth.h"
#include "ui/notify/notify.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/connect/args.h"
#include "veltra-vpn/connect/checks.h"
#include "veltra-vpn/connect/display.h"
#include "veltra-vpn/connect/servers.h"
#include "veltra-vpn/connect/summary.h"
#include "veltra-vpn/session/host.h"
#include "veltra-vpn/session/owner.h"
#include "veltra-vpn/session/panel.h"
#include "veltra-vpn/session/published.h"
#include "veltra-vpn/session/session.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {

namespace {

// Undoes what the road did when a later step ends the run: the kill switch
// when the tunnel did not come up behind it, and the API's connection.
class Rollback {
 public:
  Rollback(ConnectDisplay& display, Services& services) : display_(display), sv_(services) {}
  void Connection(std::string id) { connection_id_ = std::move(id); }
  void KillSwitchArmed() { kill_switch_ = true; }

  template <class... Args>
  [[noreturn]] void Fail(std::string_view step, std::string_view detail, fmt::format_string<Args...> f,
                         Args&&... args) {
    display_.Fail(step, detail);
    if (kill_switch_) (void)disarmKillSwitch(sv_);
    if (!connection_id_.empty()) (void)sv_.client.Disconnect(connection_id_);
    fatal(f, std::forward<Args>(args)...);
  }

 private:
  ConnectDisplay& display_;
  Services& sv_;
  std::string connection_id_;
  bool kill_switch_ = false;
};

class Road {
 public:
  Road(Services& services, Route route)
      : sv_(services),
        cfg_(services.settings),
        route_(std::move(route)),
        display_(connectTitle(route_.multi_hop, route_.server_id, route_.exit_server, route_.exit_country),
                 connectSteps(cfg_, route_.multi_hop, route_.server_id)),
        rollback_(display_, services) {}

  void Run() {
    generateKeys();
    // The ML-KEM key needs no token: it is made now, while the token key
    // may still be being derived, and shown in its place after the server
    // choice, which waits for that derivation.
    auto pq = pqpsk::NewKey();
    if (!route_.multi_hop && route_.server_id.empty()) resolveServer();
    makeQuantumKey(std::move(pq));
    authorize();
    unsealKey();
    buildConfig();
    verifyPostQuantum();
    if (cfg_.Obfuscation) startStealth();
    if (cfg_.KillSwitch) armKillSwitch();
    startTunnel();
    enableSplit();
    if (cfg_.DNSBlocking) enableDNSBlocking();
    if (!route_.server_id.empty()) trackRecentServer(cfg_, route_.server_id);
    publishStatus();
    if (cfg_.Padding) startPadding();
    connected();
    const auto stop_panel = startSessionHUD(sv_, card_);
    superviseAndTearDown(openSession(), stop_panel);
    wstunnel_log_.reset();
  }

 private:
  Grant& grant() { return *grant_; }

  void generateKeys() {
    display_.Start("keys");
    auto keys = tunnel::GenerateKeyPair();
    if (!keys) {
      display_.Fail("keys");
      fatal("generate keypair: {}", keys.error());
    }
    keys_ = std::move(*keys);
    display_.Done("keys");
  }

  // Quick connect: the online server with the lowest load, or the
  // service's own choice when the list gives none.
  void resolveServer() {
    display_.Start("resolve");
    auto [id, city] = pickLowestLoadServer(apiServerList(sv_.client));
    if (id.empty()) {
      display_.Warn("resolve", "server-side auto-select");
      return;
    }
    const std::string& shown = city.empty() ? id : city;
    display_.Done("resolve", shown + " (lowest load)");
    display_.Title(connectingTo(shown));
    route_.server_id = id;
  }

  void makeQuantumKey(core::Result<pqpsk::Key> pq) {
    display_.Start("mlkem");
    if (!pq) {
      display_.Fail("mlkem");
      fatal("{}", pq.error());
    }
    pq_.emplace(std::move(*pq));
    display_.Done("mlkem");
  }

  void authorize() {
    display_.Start("authorize");
    auto granted = requestConnection(sv_.client, cfg_, route_, keys_.public_key, *pq_);
    if (!granted) {
      display_.Fail("authorize");
      hintUpgradeOnEntitlementError(granted.error());
      fatal("{}", granted.error());
    }
    grant_.emplace(std::move(*granted));
    rollback_.Connection(grant().connectionID());
    display_.Done("authorize");
  }

  void unsealKey() {
    display_.Start("psk");
    if (auto st = openSealedKey(*pq_, grant()); !st) rollback_.Fail("psk", "", "{}", st.error());
    display_.Done("psk");
  }

  void buildConfig() {
    display_.Start("config");
    auto built = grant().wgConfig(keys_.private_key);
    if (!built) rollback_.Fail("config", "", "build config: {}", built.error());
    wg_config_ = std::move(*built);
    card_.tunnel_ip = grant().tunnelIP();
    card_.multi_hop = route_.multi_hop;
    if (const auto* m = grant().multi()) {
      const std::string route = routeText(*m);
      display_.Done("config", route);
      card_.country_code = m->ExitCountry;
      card_.city = route;
      return;
    }
    const models::ConnectResponse& s = *grant().single();
    card_.country_code = s.Location;
    card_.city = s.City;
    card_.server_id = s.ServerID;
    card_.exit_ip = endpointHost(s.ServerEndpoint);
    facts_.server_name = serverDisplayName(apiServerList(sv_.client), s.ServerID, s.City, route_.server_id);
    display_.Done("config", s.ServerEndpoint);
    if (!facts_.server_name.empty()) display_.Title(connectingTo(facts_.server_name));
  }

  // A connection without the sealed key would be classical only: refused.
  void verifyPostQuantum() {
    display_.Start("pq");
    if (grant().presharedKey().empty()) {
      rollback_.Fail("pq", "server returned no PSK",
                     "post-quantum protection unavailable — the server returned no PSK; refusing a classical-only "
                     "connection. Try another server.");
    }
    display_.Done("pq", "ML-KEM PSK");
  }

  // With stealth on the tunnel never goes direct: no stealth endpoint or no
  // transport ends the run.
  void startStealth() {
    display_.Start("stealth");
    if (grant().obfuscationEndpoint().empty()) {
      rollback_.Fail("stealth", "server offers no stealth endpoint",
                     "stealth mode is enabled but this server offers no stealth endpoint — refusing to connect "
                     "directly and expose the tunnel. Try another server or run 'veltra-vpn config stealth off'.");
    }
    if (!display_.Plain()) {
      if (auto log = tunnel::OpenWstunnelLog()) wstunnel_log_ = std::move(*log);
    }
    if (auto st = routeThroughStealth(grant(), wg_config_); !st) {
      rollback_.Fail("stealth", st.error().Message(),
                     "stealth mode is enabled but wstunnel could not start ({}) — refusing to connect directly and "
                     "expose the tunnel. Install wstunnel or run 'veltra-vpn config stealth off'.",
                     st.error());
    }
    facts_.stealth = true;
    display_.Done("stealth", "wstunnel active");
  }

  void armKillSwitch() {
    display_.Start("killswitch");
    // A half-loaded table is removed too: the rules load as one batch, but
    // the marker may already be written.
    // A tunnel still up (its owner died) goes down under these rules when
    // the new one starts: its addresses, as the kernel has them, leave by
    // the tunnel only too. Unread, they fail the step: the new address
    // alone would let the old one out.
    auto addrs = tunnel::TunnelInterfaceAddrs();
    if (!addrs) {
      rollback_.Fail("killswitch", "",
                     "kill switch requested but failed to arm: {} — refusing to connect without leak protection",
                     addrs.error());
    }
    addrs->push_back(grant().tunnelAddress());
    rollback_.KillSwitchArmed();
    if (auto st = cmd::armKillSwitch(sv_, grant(), cfg_.Obfuscation, *addrs); !st) {
      rollback_.Fail("killswitch", "",
                     "kill switch requested but failed to arm: {} — refusing to connect without leak protection",
                     st.error());
    }
    display_.Done("killswitch");
  }

  // A dead owner's tunnel still up is removed by the start: its
  // connection is released once it is gone, and without the kill switch
  // its table goes with it before the new tunnel comes up (it would let
  // only the old server out).
  void startTunnel() {
    display_.Start("tunnel");
    const std::string dead = deadOwnerConnection();
    std::function<void()> stale_gone;
    if (!cfg_.KillSwitch) stale_gone = [] { tunnel::RemoveOrphanedKillSwitch(); };
    if (auto st = bringUp(sv_, wg_config_, grant().connectionID(), stale_gone); !st) {
      rollback_.Fail("tunnel", "", "start tunnel: {}", st.error());
    }
    display_.Done("tunnel", "veltravpn0");
    releaseDeadOwnerConnection(sv_.client, dead, grant().connectionID());
  }

  void enableSplit() {
    display_.Start("split");
    if (auto st = cmd::enableSplit(sv_); !st) {
      display_.Warn("split", "unavailable");
      if (!cfg_.SplitTunnelApps.empty()) core::Errf("Warning: split tunneling failed: {}\n", st.error());
      return;
    }
    facts_.split = true;
    display_.Done("split", "ready");
  }

  void enableDNSBlocking() {
    display_.Start("dns");
    if (auto st = cmd::blockDNS(sv_, grant()); !st) {
      display_.Warn("dns", "unavailable");
      core::Errf("Warning: DNS blocking failed: {}\n", st.error());
      return;
    }
    facts_.dns = true;
    display_.Done("dns");
  }

  void publishStatus() {
    const PublishedRoute published = publishedRoute(grant(), route_);
    tunnel::UpdatePublicStatus([&](tunnel::PublicStatus& s) {
      published.applyTo(s);
      s.split_tunnel = facts_.split;
    });
  }

  void startPadding() {
    display_.Start("pad");
    if (auto st = cmd::startPadding(grant()); !st) {
      display_.Warn("pad", "unavailable");
      core::Errf("Warning: traffic padding failed: {}\n", st.error());
      return;
    }
    facts_.padding = true;
    display_.Done("pad");
  }

  void connected() {
    display_.Connected(connectSummary(grant(), facts_));
    if (card_.server_id.empty()) card_.server_id = route_.server_id;
    notify::Send("normal", "Connected", connectedNotice(card_));
  }

  VpnSession& openSession() {
    // Never destroyed: the session's tasks may still refer to it while the
    // process exits, and teardown holds its lock until then.
    auto* session = new VpnSession;
    session->services = &sv_;
    session->host = new SessionHost(realSessionHost(sv_));
    session->privKey = keys_.private_key;
    session->pubKey = keys_.public_key;
    session->multiHop = route_.multi_hop;
    session->serverID = route_.server_id;
    session->exitServer = route_.exit_server;
    session->exitCountry = route_.exit_country;
    session->connID = grant().connectionID();
    session->wgConfig = wg_config_;
    session->tunnelIP = grant().tunnelAddress();
    session->killSwitch = cfg_.KillSwitch;
    return *session;
  }

  Services& sv_;
  config::Config& cfg_;
  Route route_;
  ConnectDisplay display_;
  Rollback rollback_;
  tunnel::KeyPair keys_;
  std::optional<pqpsk::Key> pq_;
  std::optional<Grant> grant_;
  std::string wg_config_;
  SessionCard card_;
  SummaryFacts facts_;
  std::optional<core::Fd> wstunnel_log_;
};

}  // namespace

void runConnectRoad(Services& services, Route route) { Road(services, std::move(route)).Run(); }

}  // namespace veltra::cmd
