// The owner's road: key pair, ML-KEM key, the API's connection, the sealed
// pre-shared key, the configuration, the optional stealth transport and
// kill switch, the tunnel, split tunnelling, DNS blocking, the status file
// and padding. Every failure after the API's answer releases that
// connection before the process ends.

#include "connect_road.h"

#include <unistd.h>

#include <optional>

#include "api/client.h"
#include "config/config.h"
#include "config/validate.h"
#include "connect_args.h"
#include "connect_checks.h"
#include "connect_display.h"
#include "connect_session.h"
#include "core/console.h"
#include "fatal.h"
#include "pqpsk/pqpsk.h"
#include "privilege/helper.h"
#include "servers.h"
#include "session.h"
#include "startup.h"
#include "tunnel/dnsblock.h"
#include "tunnel/keys.h"
#include "tunnel/killswitch.h"
#include "tunnel/manager.h"
#include "tunnel/padding.h"
#include "tunnel/public_status.h"
#include "tunnel/split.h"
#include "tunnel/stealth.h"
#include "tunnel/wgconfig.h"
#include "ui/color.h"

namespace veltra::cmd {

namespace {

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string summaryLine(std::string_view label, const std::string& value) {
  return fmt::format("  {} {}", ui::Colored(ui::Dim, label), value);
}

// The API's answer, single-hop or multi-hop, in the fields the road reads.
struct Answer {
  std::string connection_id, server_id, city, location, endpoint, public_key, tunnel_ip, dns;
  std::string preshared_key, psk_box, obfuscation_endpoint, obfuscation_sni;
  int64_t hops = 0;
  std::string entry_country, relay_country, exit_country;
};

Answer fromSingle(const models::ConnectResponse& r) {
  return Answer{r.ConnectionID,
                r.ServerID,
                r.City,
                r.Location,
                r.ServerEndpoint,
                r.ServerPublicKey,
                r.TunnelIP,
                r.DNS,
                r.PresharedKey,
                r.PSKBox,
                r.ObfuscationEndpoint,
                r.ObfuscationSNI,
                0,
                "",
                "",
                ""};
}

Answer fromMulti(const models::MultiHopResponse& r) {
  return Answer{r.ConnectionID,
                "",
                "",
                "",
                r.ServerEndpoint,
                r.ServerPublicKey,
                r.TunnelIP,
                r.DNS,
                r.PresharedKey,
                r.PSKBox,
                r.ObfuscationEndpoint,
                r.ObfuscationSNI,
                r.Hops,
                r.EntryCountry,
                r.RelayCountry,
                r.ExitCountry};
}

tunnel::ConnectAnswer peerOf(const Answer& a) {
  return tunnel::ConnectAnswer{a.public_key, a.tunnel_ip, a.dns, a.endpoint, a.preshared_key};
}

// Undoes what the road did when a later step ends the run: the kill switch
// when the tunnel did not come up behind it, and the API's connection.
class Rollback {
 public:
  explicit Rollback(ConnectDisplay& display) : display_(display) {}
  void Connection(std::string id) { connection_id_ = std::move(id); }
  void KillSwitchArmed() { kill_switch_ = true; }

  template <class... Args>
  [[noreturn]] void Fail(std::string_view step, std::string_view detail, fmt::format_string<Args...> f,
                         Args&&... args) {
    display_.Fail(step, detail);
    if (kill_switch_) (void)tunnel::DisableKillSwitch();
    if (!connection_id_.empty() && apiClient() != nullptr) (void)apiClient()->Disconnect(connection_id_);
    fatal(f, std::forward<Args>(args)...);
  }

 private:
  ConnectDisplay& display_;
  std::string connection_id_;
  bool kill_switch_ = false;
};

}  // namespace

void runConnectRoad(config::Config& cfg, RoadPlan plan) {
  ConnectDisplay d(connectTitle(plan.multi_hop, plan.server_id, plan.exit_server, plan.exit_country),
                   connectSteps(cfg, plan.multi_hop, plan.server_id));
  Rollback rollback(d);
  api::Client& client = *apiClient();

  d.Start("keys");
  auto keys = tunnel::GenerateKeyPair();
  if (!keys) {
    d.Fail("keys");
    fatal("generate keypair: {}", keys.error());
  }
  d.Done("keys");
  const std::string device = hostName();

  if (!plan.multi_hop && plan.server_id.empty()) {
    d.Start("resolve");
    auto [id, city] = pickLowestLoadServer(apiServerList());
    if (!id.empty()) {
      const std::string& shown = city.empty() ? id : city;
      d.Done("resolve", shown + " (lowest load)");
      d.Title(connectingTo(shown));
      plan.server_id = id;
    } else {
      d.Warn("resolve", "server-side auto-select");
    }
  }

  d.Start("mlkem");
  auto pq = pqpsk::NewKey();
  if (!pq) {
    d.Fail("mlkem");
    fatal("{}", pq.error());
  }
  d.Done("mlkem");

  d.Start("authorize");
  const std::string custom_dns = config::PublicDNS(cfg.DNSServer);
  Answer ans;
  std::optional<core::Error> failed;
  if (plan.multi_hop) {
    models::MultiHopRequest req;
    req.PublicKey = keys->public_key;
    req.DeviceName = device;
    req.Platform = "linux";
    req.ExitCountry = plan.exit_country;
    req.ExitServerID = plan.exit_server;
    req.CustomDNS = custom_dns;
    req.PSKMode = true;
    req.PQPub = pq->Public();
    if (auto r = client.ConnectMultiHop(req))
      ans = fromMulti(*r);
    else
      failed = r.error();
  } else {
    models::ConnectRequest req;
    req.ServerID = plan.server_id;
    req.PublicKey = keys->public_key;
    req.DeviceName = device;
    req.Platform = "linux";
    if (cfg.Obfuscation) req.Obfuscation = true;
    req.CustomDNS = custom_dns;
    req.PSKMode = true;
    req.PQPub = pq->Public();
    if (auto r = client.Connect(req))
      ans = fromSingle(*r);
    else
      failed = r.error();
  }
  if (failed) {
    d.Fail("authorize");
    hintUpgradeOnEntitlementError(*failed);
    fatal("{}", *failed);
  }
  rollback.Connection(ans.connection_id);
  d.Done("authorize");

  d.Start("psk");
  if (auto st = pqpsk::Unseal(*pq, ans.psk_box, ans.preshared_key); !st) {
    rollback.Fail("psk", "", "{}", st.error());
  }
  d.Done("psk");

  SessionCard card;
  card.tunnel_ip = ans.tunnel_ip;
  card.multi_hop = plan.multi_hop;
  d.Start("config");
  core::Result<std::string> built =
      plan.multi_hop ? tunnel::BuildMultiHopConfig(keys->private_key,
                                                   tunnel::MultiHopAnswer{peerOf(ans), ans.hops, ans.entry_country,
                                                                          ans.relay_country, ans.exit_country})
                     : tunnel::BuildSingleHopConfig(keys->private_key, peerOf(ans));
  if (!built) rollback.Fail("config", "", "build config: {}", built.error());
  std::string wg_config = std::move(*built);
  if (plan.multi_hop) {
    const std::string route = fmt::format("{} -> {} -> {}", ans.entry_country, ans.relay_country, ans.exit_country);
    d.Done("config", route);
    card.country_code = ans.exit_country;
    card.city = route;
    d.Summary(fmt::format("  {} {} {} {} {} {}", ui::Colored(ui::Dim, "Route "),
                          ui::Colored(ui::Success, ans.entry_country), ui::Colored(ui::Dim, "->"),
                          ui::Colored(ui::Warning, ans.relay_country), ui::Colored(ui::Dim, "->"),
                          ui::Colored(ui::Success, ans.exit_country)));
  } else {
    card.country_code = ans.location;
    card.city = ans.city;
    card.server_id = ans.server_id;
    card.exit_ip = endpointHost(ans.endpoint);
    const std::string name = serverDisplayName(apiServerList(), ans.server_id, ans.city, plan.server_id);
    d.Done("config", ans.endpoint);
    if (!name.empty()) {
      d.Summary(summaryLine("Server", ui::ColoredBold(ui::Strong, name)));
      d.Title(connectingTo(name));
    }
    d.Summary(summaryLine("Endpt ", ui::ColoredBold(ui::Strong, ans.endpoint)));
    d.Summary(summaryLine("Tunnel", ui::ColoredBold(ui::Strong, ans.tunnel_ip)));
  }

  d.Start("pq");
  if (ans.preshared_key.empty()) {
    rollback.Fail("pq", "server returned no PSK",
                  "post-quantum protection unavailable — the server returned no PSK; refusing a classical-only "
                  "connection. Try another server.");
  }
  d.Done("pq", "ML-KEM PSK");
  d.Summary(summaryLine("PQ    ", ui::Colored(ui::Accent, "Enabled")));

  std::optional<core::Fd> wstunnel_log;
  if (cfg.Obfuscation) {
    d.Start("stealth");
    if (ans.obfuscation_endpoint.empty()) {
      rollback.Fail("stealth", "server offers no stealth endpoint",
                    "stealth mode is enabled but this server offers no stealth endpoint — refusing to connect "
                    "directly and expose the tunnel. Try another server or run 'veltra-vpn config stealth off'.");
    }
    if (!d.Plain()) {
      if (auto log = tunnel::OpenWstunnelLog()) wstunnel_log = std::move(*log);
    }
    auto local = tunnel::StartWstunnel(ans.obfuscation_endpoint, ans.endpoint, ans.obfuscation_sni);
    if (!local) {
      rollback.Fail("stealth", local.error().Message(),
                    "stealth mode is enabled but wstunnel could not start ({}) — refusing to connect directly and "
                    "expose the tunnel. Install wstunnel or run 'veltra-vpn config stealth off'.",
                    local.error());
    }
    const std::string from = "Endpoint = " + ans.endpoint;
    if (size_t at = wg_config.find(from); at != std::string::npos) {
      wg_config.replace(at, from.size(), "Endpoint = " + *local);
    }
    d.Done("stealth", "wstunnel active");
    d.Summary(summaryLine("Stealth", ui::Colored(ui::Success, "wstunnel active (WG over WebSocket/TLS)")));
  }

  const std::string dns = ans.dns.empty() ? cfg.DNSServer : ans.dns;
  if (cfg.KillSwitch) {
    d.Start("killswitch");
    auto st =
        tunnel::EnableKillSwitch(ans.endpoint, dns, cfg.Obfuscation ? ans.obfuscation_endpoint : "", cfg.AllowLAN);
    // A half-loaded table is removed too: the rules load as one batch, but
    // the marker may already be written.
    if (!st) {
      rollback.KillSwitchArmed();
      rollback.Fail("killswitch", "",
                    "kill switch requested but failed to arm: {} — refusing to connect without leak protection",
                    st.error());
    }
    rollback.KillSwitchArmed();
    d.Done("killswitch");
  }

  d.Start("tunnel");
  if (auto st = tunnelManager()->Start(wg_config, ans.connection_id); !st) {
    rollback.Fail("tunnel", "", "start tunnel: {}", st.error());
  }
  d.Done("tunnel", "veltravpn0");

  d.Start("split");
  bool split_ok = false;
  if (auto st = tunnel::EnableSplitTunnel(cfg.SplitTunnelApps); !st) {
    d.Warn("split", "unavailable");
    if (!cfg.SplitTunnelApps.empty()) core::Errf("Warning: split tunneling failed: {}\n", st.error());
  } else {
    split_ok = true;
    d.Done("split", "ready");
    d.Summary(summaryLine("Split ", ui::Colored(ui::Dim, "ready — bypass an app with: " + privilege::Prefix() +
                                                             "veltra-vpn split run <cmd>")));
  }

  if (cfg.DNSBlocking) {
    d.Start("dns");
    if (auto st = tunnel::EnableDNSBlocking(dns); !st) {
      d.Warn("dns", "unavailable");
      core::Errf("Warning: DNS blocking failed: {}\n", st.error());
    } else {
      d.Done("dns");
      d.Summary(summaryLine("DNS   ", ui::Colored(ui::Success, "blocking enabled")));
    }
  }

  if (!plan.server_id.empty()) trackRecentServer(cfg, plan.server_id);
  tunnel::UpdatePublicStatus([&](tunnel::PublicStatus& s) {
    s.server_id = card.server_id;
    s.city = card.city;
    s.multi_hop = plan.multi_hop;
    s.pq = !ans.preshared_key.empty();
    s.split_tunnel = split_ok;
  });

  if (cfg.Padding) {
    d.Start("pad");
    if (auto st = tunnel::StartPadding(ans.endpoint); !st) {
      d.Warn("pad", "unavailable");
      core::Errf("Warning: traffic padding failed: {}\n", st.error());
    } else {
      d.Done("pad");
      d.Summary(summaryLine("Pad   ", ui::Colored(ui::Success, "traffic padding active")));
    }
  }

  d.Connected();
  if (card.server_id.empty()) card.server_id = plan.server_id;
  notifyDesktop("normal", "Connected", connectedNotice(card));

  SessionStart start;
  start.cfg = &cfg;
  start.private_key = keys->private_key;
  start.public_key = keys->public_key;
  start.multi_hop = plan.multi_hop;
  start.server_id = plan.server_id;
  start.connection_id = ans.connection_id;
  start.wg_config = wg_config;
  start.kill_switch = cfg.KillSwitch;
  superviseAndTearDown(start);
  if (wstunnel_log) wstunnel_log.reset();
}

}  // namespace veltra::cmd
