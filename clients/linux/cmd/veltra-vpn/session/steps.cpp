/*
 * Turns a route and the settings into an API request, wraps either kind of answer in a Grant, and
 * applies that Grant to the machine. The later steps read endpoints, resolver and key from the
 * Grant, so they work the same for single-hop and multi-hop. Steps that change the network path
 * pass their result through one helper that drops the API client's idle connections. No step
 * retries or undoes another; errors go back to the caller.
 */
#include "veltra-vpn/session/steps.h"

#include <unistd.h>

#include "config/validate.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/padding.h"
#include "tunnel/split/split.h"
#include "tunnel/stealth/stealth.h"
#include "tunnel/wgconfig.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

std::string hostName() {
  char buf[256] = {};
  // One byte less than the zeroed buffer is offered, so at most 255 bytes are written and the last
  // stays zero. A truncated name need not be terminated by gethostname itself.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

models::ConnectRequest singleHopRequest(const config::Config& cfg, const Route& route, std::string_view public_key,
                                        std::string_view device, std::string_view pq_public) {
  models::ConnectRequest req;
  req.ServerID = route.server_id;
  req.PublicKey = public_key;
  req.DeviceName = device;
  req.Platform = "linux";
  // Set only when the setting is on; otherwise the member keeps its default.
  if (cfg.Obfuscation) req.Obfuscation = true;
  req.CustomDNS = config::PublicDNS(cfg.DNSServer);
  req.PSKMode = true;
  req.PQPub = pq_public;
  return req;
}

models::MultiHopRequest multiHopRequest(const config::Config& cfg, const Route& route, std::string_view public_key,
                                        std::string_view device, std::string_view pq_public) {
  // No obfuscation member: stealth is refused with multi-hop before any
  // request goes out.
  models::MultiHopRequest req;
  req.PublicKey = public_key;
  req.DeviceName = device;
  req.Platform = "linux";
  req.ExitCountry = route.exit_country;
  req.ExitServerID = route.exit_server;
  req.CustomDNS = config::PublicDNS(cfg.DNSServer);
  req.PSKMode = true;
  req.PQPub = pq_public;
  return req;
}

// The caller must keep `pq` until openSealedKey has run: the request carries its public half, and
// the answer's key is sealed to it.
core::Result<Grant> requestConnection(api::Client& client, const config::Config& cfg, const Route& route,
                                      std::string_view public_key, const pqpsk::Key& pq) {
  const std::string device = hostName();
  const std::string pq_public = pq.Public();
  if (route.multi_hop) {
    auto r = client.ConnectMultiHop(multiHopRequest(cfg, route, public_key, device, pq_public));
    if (!r) return core::Fail(r.error());
    return Grant(std::move(*r));
  }
  auto r = client.Connect(singleHopRequest(cfg, route, public_key, device, pq_public));
  if (!r) return core::Fail(r.error());
  return Grant(std::move(*r));
}

// Run this before anything reads the pre-shared key from the grant, since the opened key is
// written into the grant in place.
core::Status openSealedKey(const pqpsk::Key& pq, Grant& grant) {
  return pqpsk::Unseal(pq, grant.pskBox(), grant.presharedKey());
}

// The kill switch and the DNS block both ask here, so they let the same resolver through.
std::string resolverOf(const Grant& grant, const config::Config& cfg) {
  return grant.dns().empty() ? cfg.DNSServer : grant.dns();
}

// The transport starts first because its local address is known only from its return value.
// `wg_config` is assigned last, so on any error the caller's text is unchanged.
core::Status routeThroughStealth(const Grant& grant, std::string& wg_config) {
  auto local = tunnel::StartWstunnel(grant.obfuscationEndpoint(), grant.serverEndpoint(), grant.obfuscationSNI());
  if (!local) return core::Fail(local.error());
  auto routed = tunnel::ReplacePeerEndpoint(wg_config, grant.serverEndpoint(), *local);
  if (!routed) return core::Fail(routed.error());
  wg_config = std::move(*routed);
  return {};
}

core::Status enableSplit(Services& sv) { return tunnel::EnableSplitTunnel(sv.settings.SplitTunnelApps); }

core::Status blockDNS(Services& sv, const Grant& grant) {
  return tunnel::EnableDNSBlocking(resolverOf(grant, sv.settings));
}

core::Status startPadding(const Grant& grant) { return tunnel::StartPadding(grant.serverEndpoint()); }

namespace {

// The status is an argument, so the path change has already finished when this body runs. It is
// returned untouched, which is why success and failure close the connections alike.
core::Status closingKeptConnections(Services& sv, core::Status st) {
  sv.client.CloseIdleConnections();
  return st;
}

}  // namespace

// Without `stealth` the grant's stealth endpoint is withheld from the rules, even if the answer
// has one.
core::Status armKillSwitch(Services& sv, const Grant& grant, bool stealth,
                           const std::vector<std::string>& tunnel_addrs) {
  const config::Config& cfg = sv.settings;
  return closingKeptConnections(
      sv, tunnel::EnableKillSwitch(grant.serverEndpoint(), resolverOf(grant, cfg),
                                   stealth ? grant.obfuscationEndpoint() : "", cfg.AllowLAN, tunnel_addrs));
}

core::Status disarmKillSwitch(Services& sv) { return closingKeptConnections(sv, tunnel::DisableKillSwitch()); }

// `stale_gone` runs inside Start, so the kept connections are still open when it is called.
core::Status bringUp(Services& sv, const std::string& wg_config, const std::string& connection_id,
                     const std::function<void()>& stale_gone) {
  return closingKeptConnections(sv, sv.manager.Start(wg_config, connection_id, stale_gone));
}

core::Status bringDown(Services& sv) {
  sv.client.CloseIdleConnections();
  // The second close catches connections that were opened or fell idle while Stop was running.
  return closingKeptConnections(sv, sv.manager.Stop());
}

}  // namespace veltra::cmd
