// The owner's road, one named step a checklist line: key pair, server,
// ML-KEM key, the API's connection, the sealed pre-shared key, the
// configuration, the post-quantum check, then the host's steps that every
// reconnect runs too (kill switch, stealth transport, tunnel, split
// tunnelling, DNS blocking, the status file and padding). Every failure
// after the API's answer releases that connection before the process ends.

#include "veltra-vpn/connect/road.h"

#include <optional>

#include "core/console.h"
#include "core/files.h"
#include "tunnel/keys.h"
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
#include "veltra-vpn/session/host_steps.h"
#include "veltra-vpn/session/owner.h"
#include "veltra-vpn/session/panel.h"
#include "veltra-vpn/session/published.h"
#include "veltra-vpn/session/session.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {

namespace {

// Ends the run when a step fails after the API's answer: the step's line
// fails and the API's connection is released (the host's steps undo their
// own work first).
class Rollback {
 public:
  Rollback(ConnectDisplay& display, Services& services) : display_(display), sv_(services) {}
  void Connection(std::string id) { connection_id_ = std::move(id); }

  template <class... Args>
  [[noreturn]] void Fail(std::string_view step, std::string_view detail, fmt::format_string<Args...> f,
                         Args&&... args) {
    display_.Fail(step, detail);
    if (!connection_id_.empty()) (void)sv_.client.Disconnect(connection_id_);
    fatal(f, std::forward<Args>(args)...);
  }

 private:
  ConnectDisplay& display_;
  Services& sv_;
  std::string connection_id_;
};

// Connect's lines of the host's steps: each a line of the checklist, whose
// done state adds to the summary, and whose warnings say what goes without.
class ConnectReport final : public StepReport {
 public:
  ConnectReport(ConnectDisplay& display, const config::Config& cfg, SummaryFacts& facts)
      : display_(display), cfg_(cfg), facts_(facts) {}

  void Started(std::string_view step) override {
    if (step != "publish") display_.Start(step);
  }
  void Done(std::string_view step) override {
    if (step == "stealth") {
      facts_.stealth = true;
      display_.Done(step, "wstunnel active");
    } else if (step == "tunnel") {
      display_.Done(step, "veltravpn0");
    } else if (step == "split") {
      facts_.split = true;
      display_.Done(step, "ready");
    } else if (step == "dns") {
      facts_.dns = true;
      display_.Done(step);
    } else if (step == "pad") {
      facts_.padding = true;
      display_.Done(step);
    } else if (step != "publish") {
      display_.Done(step);
    }
  }
  void Warned(std::string_view step, const core::Error& why) override {
    display_.Warn(step, "unavailable");
    if (step == "split" && !cfg_.SplitTunnelApps.empty()) core::Errf("Warning: split tunneling failed: {}\n", why);
    if (step == "dns") core::Errf("Warning: DNS blocking failed: {}\n", why);
    if (step == "pad") core::Errf("Warning: traffic padding failed: {}\n", why);
  }
  // A dead owner's connection: there is no later try, since the state
  // file names the new connection from now on.
  void Released(const std::string&, const core::Status& answer) override {
    if (!answer) core::Warnf("releasing the previous session failed: {}", answer.error());
  }

 private:
  ConnectDisplay& display_;
  const config::Config& cfg_;
  SummaryFacts& facts_;
};

class Road {
 public:
  Road(Services& services, Route route)
      : sv_(services),
        cfg_(services.settings),
        route_(std::move(route)),
        display_(connectTitle(route_.multi_hop, route_.server_id, route_.exit_server, route_.exit_country),
                 connectSteps(cfg_, route_.multi_hop, route_.server_id)),
        rollback_(display_, services),
        host_(realSessionHost(services)) {}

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
    if (cfg_.Obfuscation) checkStealth();
    setUpHost();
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

  // With stealth on the tunnel never goes direct: a server without a
  // stealth endpoint ends the run before the host is touched.
  void checkStealth() {
    if (grant().obfuscationEndpoint().empty()) {
      rollback_.Fail("stealth", "server offers no stealth endpoint",
                     "stealth mode is enabled but this server offers no stealth endpoint — refusing to connect "
                     "directly and expose the tunnel. Try another server or run 'veltra-vpn config stealth off'.");
    }
    if (!display_.Plain()) {
      if (auto log = tunnel::OpenWstunnelLog()) wstunnel_log_ = std::move(*log);
    }
  }

  // The host's steps, as every reconnect runs them too. A dead owner's
  // tunnel still up goes when the tunnel starts: the kill switch names
  // the addresses the kernel has on it, and its connection, read from the
  // state file before the start records the new one, is released once
  // it is gone.
  void setUpHost() {
    HostPlan plan;
    plan.grant = &grant();
    plan.wg_config = &wg_config_;
    plan.route = route_;
    plan.kill_switch = cfg_.KillSwitch;
    plan.stealth = cfg_.Obfuscation;
    plan.dns_blocking = cfg_.DNSBlocking;
    plan.padding = cfg_.Padding;
    plan.previous_connection = deadOwnerConnection();
    plan.before_publish = [this] {
      if (!route_.server_id.empty()) trackRecentServer(cfg_, route_.server_id);
    };
    ConnectReport report(display_, cfg_, facts_);
    auto failed = runHostSteps(host_, plan, report);
    if (!failed) return;
    const core::Error& why = failed->error;
    if (failed->step == "killswitch") {
      rollback_.Fail("killswitch", "",
                     "kill switch requested but failed to arm: {} — refusing to connect without leak protection", why);
    }
    if (failed->step == "stealth") {
      rollback_.Fail("stealth", why.Message(),
                     "stealth mode is enabled but wstunnel could not start ({}) — refusing to connect directly and "
                     "expose the tunnel. Install wstunnel or run 'veltra-vpn config stealth off'.",
                     why);
    }
    rollback_.Fail(failed->step, "", "start tunnel: {}", why);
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
    session->host = new SessionHost(host_);
    session->privKey = keys_.private_key;
    session->pubKey = keys_.public_key;
    session->route = route_;
    session->grant = grant();
    session->connID = grant().connectionID();
    session->wgConfig = wg_config_;
    session->killSwitch = cfg_.KillSwitch;
    return *session;
  }

  Services& sv_;
  config::Config& cfg_;
  Route route_;
  ConnectDisplay display_;
  Rollback rollback_;
  const SessionHost host_;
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
