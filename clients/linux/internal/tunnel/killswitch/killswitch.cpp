/*
 * Builds the kill switch's nftables rule text from checked input, loads it through nft, and
 * records or undoes it. EnableKillSwitch gathers the control-plane permits and LAN subnets, has
 * buildKillSwitchRules turn everything into one text, loads that, and only then writes the marker
 * and status flag. DisableKillSwitch keeps the same order: table first, record second. The orphan
 * clean-up relies on this, since the marker file is what tells a later process that a table may
 * still be in force. Endpoint, DNS, permit and tunnel addresses pass through canonicalIP before
 * they enter the rule text.
 */
#include "tunnel/killswitch/killswitch.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sstream>

#include <fmt/format.h>

#include "core/console.h"
#include "core/files.h"
#include "core/text.h"
#include "tunnel/binaries.h"
#include "tunnel/connect_lock.h"
#include "tunnel/public_status.h"
#include "tunnel/resolve.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

constexpr std::string_view kRuleIndent = "        ";

std::string addrErr(std::string_view addr, std::string_view why) { return fmt::format("address {}: {}", addr, why); }

// "ip" for IPv4 (an IPv4-mapped IPv6 address included, which canonicalIP
// writes dotted: nft refuses the mapped form in an ip rule), else "ip6".
const char* family(const std::string& canonical) { return canonical.find(':') == std::string::npos ? "ip" : "ip6"; }

struct Endpoint {
  std::string family;
  std::string address;
  int port;
};

// Host and port of an endpoint; `what` names it in the messages.
core::Result<Endpoint> parseEndpoint(std::string_view text, std::string_view parse_ctx, std::string_view ip_msg,
                                     std::string_view port_msg) {
  auto hp = splitHostPort(text);
  if (!hp) return core::Fail(core::Error::Wrap(parse_ctx, hp.error()));
  auto ip = canonicalIP(hp->first);
  if (!ip) return core::Fail(core::Errorf("{}: {}", ip_msg, core::Quote(hp->first)));
  auto port = parseEndpointPort(hp->second);
  if (!port) return core::Fail(core::Errorf("{}: {}", port_msg, core::Quote(hp->second)));
  return Endpoint{family(*ip), *ip, *port};
}

std::string line(std::string_view text) { return fmt::format("{}{}\n", kRuleIndent, text); }

}  // namespace

std::optional<int> parseEndpointPort(std::string_view p) {
  // Five digits at most keep the value at or below 99999, so from_chars cannot overflow the int
  // and its result needs no check. "65536" passes the length and digit tests and fails the range
  // test; "+51820" is already too long. Zero is accepted.
  if (p.empty() || p.size() > 5) return std::nullopt;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int v = 0;
  std::from_chars(p.data(), p.data() + p.size(), v);
  if (v > 65535) return std::nullopt;
  return v;
}

core::Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hp) {
  const size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return core::Fail(addrErr(hp, "missing port in address"));
  std::string_view host;
  size_t j = 0;
  size_t k = 0;
  // Brackets let an IPv6 host hold colons. In "[2001:db8::1]:51820" the closing bracket is at 12
  // and the last colon at 13, so end + 1 equals i, the host is the 11 characters from 1, and the
  // port is what follows 13.
  if (!hp.empty() && hp[0] == '[') {
    const size_t end = hp.find(']');
    if (end == std::string_view::npos) return core::Fail(addrErr(hp, "missing ']' in address"));
    if (end + 1 == hp.size()) return core::Fail(addrErr(hp, "missing port in address"));
    if (end + 1 != i) {
      if (hp[end + 1] == ':') return core::Fail(addrErr(hp, "too many colons in address"));
      return core::Fail(addrErr(hp, "missing port in address"));
    }
    host = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hp.substr(0, i);
    // An unbracketed IPv6 address is ambiguous, since its last group could be a port, so
    // "2001:db8::1:51820" is refused rather than split.
    if (host.find(':') != std::string_view::npos) return core::Fail(addrErr(hp, "too many colons in address"));
  }
  // j and k start the searches behind the pair of brackets already consumed; for an unbracketed
  // host both are 0 and a bracket anywhere is an error.
  if (hp.find('[', j) != std::string_view::npos) return core::Fail(addrErr(hp, "unexpected '[' in address"));
  if (hp.find(']', k) != std::string_view::npos) return core::Fail(addrErr(hp, "unexpected ']' in address"));
  return std::pair{std::string(host), std::string(hp.substr(i + 1))};
}

std::pair<std::string, int> buildDNSAllowRules(std::string_view dns) {
  std::string out;
  int count = 0;
  while (true) {
    const size_t comma = dns.find(',');
    if (auto ip = canonicalIP(core::TrimSpace(dns.substr(0, comma)))) {
      // Only out through the tunnel: a LAN router that happens to hold the
      // resolver's address must never receive the query.
      for (const char* proto : {"udp", "tcp"}) {
        if (!out.empty()) out += '\n';
        out += fmt::format("{}oifname \"{}\" {} daddr {} {} dport 53 accept", kRuleIndent, kInterfaceName, family(*ip),
                           *ip, proto);
      }
      ++count;
    }
    if (comma == std::string_view::npos) break;
    dns.remove_prefix(comma + 1);
  }
  return {out, count};
}

std::string lanAllowRules(const std::vector<std::string>& subnets) {
  std::string out = line("# Allow LAN access (on-link subnets only) — veltra-vpn config allow-lan");
  // Subnets are written as given, so callers must pass well-formed networks; a colon anywhere
  // marks one as IPv6.
  for (const auto& s : subnets) {
    out += line(fmt::format("{} daddr {} accept", s.find(':') != std::string::npos ? "ip6" : "ip", s));
  }
  for (const char* fixed :
       {"ip daddr 169.254.0.0/16 accept", "ip daddr 255.255.255.255 accept", "ip6 daddr fe80::/10 accept",
        "ip daddr 224.0.0.0/4 accept", "ip6 daddr ff00::/8 accept", "udp dport 5355 accept"}) {
    out += line(fixed);
  }
  return out;
}

namespace {

// The drop lines for the tunnel's own addresses on every other interface,
// one per family present, each address once.
core::Result<std::string> tunnelSourceRules(const std::vector<std::string>& tunnel_addrs) {
  if (tunnel_addrs.empty()) {
    return core::Fail("tunnel address required for kill switch (its packets must not leave outside the tunnel)");
  }
  std::vector<std::string> v4, v6;
  for (const auto& a : tunnel_addrs) {
    auto ip = canonicalIP(a);
    if (!ip) return core::Fail(core::Errorf("invalid tunnel address: {}", core::Quote(a)));
    auto& list = std::string_view(family(*ip)) == "ip" ? v4 : v6;
    if (std::find(list.begin(), list.end(), *ip) == list.end()) list.push_back(*ip);
  }
  std::string out;
  auto drop = [&out](const char* fam, const std::vector<std::string>& list) {
    if (list.empty()) return;
    std::string set;
    for (const auto& a : list) set += (set.empty() ? "" : ", ") + a;
    out += line(fmt::format("oifname != {{ \"{}\", \"lo\" }} {} saddr {{ {} }} drop", kInterfaceName, fam, set));
  };
  drop("ip", v4);
  drop("ip6", v6);
  return out;
}

}  // namespace

namespace {

// Shared by CheckKillSwitchEndpoint and buildKillSwitchRules, so that the early check and the real
// arming accept and refuse the same endpoints with the same messages.
core::Result<Endpoint> parseServerEndpoint(const std::string& server_endpoint) {
  return parseEndpoint(server_endpoint, "parse server endpoint", "invalid server IP address", "invalid server port");
}

}  // namespace

core::Status CheckKillSwitchEndpoint(const std::string& server_endpoint) {
  if (auto server = parseServerEndpoint(server_endpoint); !server) return core::Fail(server.error());
  return {};
}

core::Result<std::vector<std::string>> TunnelInterfaceAddrs() {
  std::vector<std::string> out;
  if (!tunnelInterfaceExists()) return out;
  auto addrs = readInterfaceAddrs();
  if (!addrs)
    return core::Fail(core::Error::Wrap(fmt::format("read the addresses of {}", kInterfaceName), addrs.error()));
  for (const auto& a : *addrs) {
    if (a.name == kInterfaceName) out.push_back(a.address);
  }
  return out;
}

core::Result<std::string> buildKillSwitchRules(const std::string& server_endpoint, const std::string& dns,
                                               const std::string& obfuscation_endpoint, bool allow_lan,
                                               const std::vector<std::string>& tunnel_addrs,
                                               const std::vector<controlPlaneEndpoint>& permits,
                                               const std::vector<std::string>& lan_subnets) {
  auto server = parseServerEndpoint(server_endpoint);
  if (!server) return core::Fail(server.error());
  if (dns.empty()) return core::Fail("DNS server address required for kill switch (prevents DNS leaks)");
  auto [dns_rules, dns_count] = buildDNSAllowRules(dns);
  if (dns_count == 0) return core::Fail(core::Errorf("no valid DNS server IP in {}", core::Quote(dns)));

  std::string stealth = "\n";
  if (!obfuscation_endpoint.empty()) {
    // Only the scheme is stripped. A path stays attached to the port, and "443/path" is then
    // refused by the port check.
    std::string_view rest = obfuscation_endpoint;
    if (rest.starts_with("wss://")) rest.remove_prefix(6);
    if (rest.starts_with("ws://")) rest.remove_prefix(5);
    auto obf = parseEndpoint(rest, "parse obfuscation endpoint", "invalid obfuscation IP", "invalid obfuscation port");
    if (!obf) return core::Fail(obf.error());
    stealth = line("# Allow wstunnel WSS to obfuscation host") +
              line(fmt::format("{} daddr {} tcp dport {} accept", obf->family, obf->address, obf->port));
  }

  auto tunnel_sources = tunnelSourceRules(tunnel_addrs);
  if (!tunnel_sources) return core::Fail(tunnel_sources.error());

  std::string control;
  for (const auto& p : permits) {
    auto ip = canonicalIP(p.ip);
    // One unusable entry is skipped instead of failing the build, but if none is left the check
    // below refuses, because policy drop would then also cut off the request for a new config.
    if (!ip || p.port <= 0 || p.port > 65535) continue;  // a cache entry without a usable address
    control += line(fmt::format("{} daddr {} tcp dport {} accept", family(*ip), *ip, p.port));
  }
  if (control.empty()) {
    return core::Fail(
        "no control-plane address resolved, refusing to arm a kill switch with no reconnect path out of it");
  }

  // The order of these lines is the policy. nft takes the first accept or drop that matches in a
  // chain, and a packet that matches none meets policy drop. An accept ends only this chain, so
  // another table on the same hook can still drop the packet.
  std::string t;
  t += "\n";
  t += nftFreshTable(kKillSwitchTable);
  t += "    chain output {\n";
  t += line("type filter hook output priority 0; policy drop;");
  t += line("# Allow loopback and VPN tunnel interface");
  t += line("oifname \"lo\" accept");
  t += line(fmt::format("oifname \"{}\" accept", kInterfaceName));
  t += line("# Allow split-tunnel marked traffic (priority -150 marks; this chain at 0 must");
  t += line("# honour the mark before policy drop kicks in)");
  t += line("meta mark 0x1234 accept");
  t += line("# The tunnel's own addresses leave by no other interface: while the tunnel goes down (or comes");
  t += line("# up) they are local without its routes, and no permit below may let them out by the uplink");
  t += *tunnel_sources;
  t += line("# Allow WireGuard UDP to server endpoint only");
  t += line(fmt::format("{} daddr {} udp dport {} accept", server->family, server->address, server->port));
  t += stealth;
  t += line("# Allow the control plane so a reconnect can fetch a new config");
  t += control;
  t += line("# Allow the DHCP client to renew its lease (output chain only: sport 68 -> dport 67)");
  t += line("udp sport 68 udp dport 67 accept");
  t += line(
      "# Allow IPv6 neighbour discovery (no on-link IPv6 next hop, the server's included, is reachable without it)");
  t += line("icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert } accept");
  t += line("# Allow DNS only to VPN DNS server (both v4 + v6 dropped to non-VPN resolvers)");
  t += dns_rules + "\n";
  t += line("udp dport 53 drop");
  t += line("tcp dport 53 drop");
  // With LAN access on, its multicast and port 5355 accepts match first, so the drops below take
  // effect only when it is off.
  t += allow_lan ? lanAllowRules(lan_subnets) : "\n";
  t += line("# Block mDNS/LLMNR (link-local name resolution leaks)");
  t += line("ip daddr 224.0.0.251 drop");
  t += line("ip6 daddr ff02::fb drop");
  t += line("udp dport 5355 drop");
  t += line("# Block all other multicast");
  t += line("ip daddr 224.0.0.0/4 drop");
  t += line("ip6 daddr ff00::/8 drop");
  t += "    }\n";
  t += "}\n";
  return t;
}

std::string nftFreshTable(std::string_view name) {
  return fmt::format("table inet {0}\ndelete table inet {0}\ntable inet {0} {{\n", name);
}

core::Status nftLoad(const std::string& rules) {
  core::RunOptions opts;
  // nft reads the text from standard input and applies one -f load as a whole or not at all, so a
  // refused rule leaves the previous table in force.
  opts.stdin_data = rules;
  opts.stdout_mode = core::Output::kDiscard;
  auto r = runProgram("nft", {"-f", "-"}, opts);
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) {
    auto why = core::TrimSpace(r->err);
    if (why.empty()) return core::Fail(exitError(*r));
    return core::Fail(core::Errorf("{}: {}", exitError(*r), why));
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> nftTables(std::string_view list_output) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines{std::string(list_output)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string table, family, name, more;
    // The failed read of a fourth word makes the match exact: "table inet foo" is taken, "table
    // inet foo {" is not.
    if (in >> table >> family >> name && !(in >> more) && table == "table") out.emplace_back(family, name);
  }
  return out;
}

core::Status nftDeleteTable(std::string_view family_name, std::string_view name) {
  const std::string fam(family_name);
  const std::string table(name);
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  // Listing first separates a table that is absent, which is success, from one that cannot be
  // reached. The delete is run only after the listing has succeeded.
  auto list = runProgram("nft", {"list", "table", fam, table}, opts);
  if (!list) return core::Fail(list.error());
  if (!list->Ok()) {
    // Only the kernel's "no such table" means there is nothing to remove;
    // anything else (no rights, a broken nft) leaves the table in force.
    if (list->err.find("No such file or directory") != std::string::npos) return {};
    auto why = core::TrimSpace(list->err);
    return core::Fail(core::Errorf("list table: {}{}{}", exitError(*list), why.empty() ? "" : ": ", why));
  }
  auto del = runProgram("nft", {"delete", "table", fam, table}, opts);
  if (!del) return core::Fail(del.error());
  if (!del->Ok()) {
    auto why = core::TrimSpace(del->err);
    return core::Fail(core::Errorf("{}{}{}", exitError(*del), why.empty() ? "" : ": ", why));
  }
  return {};
}

void writeKillSwitchState(bool armed) {
  const std::string marker = runtimePath(kKillSwitchMarker);
  if (armed) {
    (void)ensureRuntimeDir();
    (void)core::WriteFileAtomic(marker, "1", 0600);
  } else {
    // Only the marker goes: a tear-down makes no runtime directory, which
    // would outlive an uninstall that has already listed what to remove.
    (void)::unlink(marker.c_str());
  }
  UpdatePublicStatus([armed](PublicStatus& s) { s.killswitch_active = armed; });
}

core::Status EnableKillSwitch(const std::string& server_endpoint, const std::string& dns,
                              const std::string& obfuscation_endpoint, bool allow_lan,
                              const std::vector<std::string>& tunnel_addrs) {
  const auto permits = controlPlanePermits();
  const auto lan = allow_lan ? onLinkSubnets() : std::vector<std::string>{};
  auto rules = buildKillSwitchRules(server_endpoint, dns, obfuscation_endpoint, allow_lan, tunnel_addrs, permits, lan);
  if (!rules) return core::Fail(rules.error());
  // The marker is written only after the load succeeded; a failure up to here leaves the earlier
  // rules and their record as they were.
  if (auto st = nftLoad(*rules); !st) return core::Fail(core::Error::Wrap("apply kill switch nft rules", st.error()));
  writeKillSwitchState(true);
  return {};
}

core::Status DisableKillSwitch() {
  // Returning before writeKillSwitchState keeps the marker as long as the table may be in force,
  // so a later start can try again.
  if (auto st = nftDeleteTable("inet", kKillSwitchTable); !st) {
    core::Errf("kill switch cleanup: nft delete table: {}\n", st.error());
    return core::Fail(core::Error::Wrap("nft delete kill switch table", st.error()));
  }
  writeKillSwitchState(false);
  return {};
}

void CleanupOrphanedKillSwitch() {
  if (::access(runtimePath(kKillSwitchMarker).c_str(), F_OK) != 0) return;
  // A live owner may be between arming and bring-up, or reconnecting:
  // its kill switch is not an orphan even while the interface is absent.
  if (connectLockHeld()) return;
  // A tunnel still up means the kill switch is still guarding it, even though no process holds the
  // connect lock.
  if (tunnelInterfaceExists()) return;
  RemoveOrphanedKillSwitch();
}

void RemoveOrphanedKillSwitch() {
  if (::access(runtimePath(kKillSwitchMarker).c_str(), F_OK) != 0) return;
  core::Err("Detected orphaned kill switch from previous crash — cleaning up...\n");
  if (auto st = DisableKillSwitch(); !st) {
    core::Errf("Warning: orphaned kill switch cleanup failed: {}\n", st.error());
    (void)::unlink(runtimePath(kKillSwitchMarker).c_str());
  }
}

}  // namespace veltra::tunnel
