#include "tunnel/dnsblock.h"

#include <fmt/format.h>

#include "core/text.h"
#include "tunnel/binaries.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/resolve.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

constexpr std::string_view kIndent = "        ";

// The drops of the postrouting chain: a query of this host's to a tunnel
// resolver that is about to leave by any other interface. The output hook
// cannot tell: a packet that a routing mark sends around the tunnel still
// shows the tunnel as its way out there, and only postrouting sees the real
// one. Postrouting also sees what the host forwards (containers, a LAN it
// routes for); those queries are not ours to judge, so only packets whose
// source is one of this host's addresses are dropped.
std::string egressDrops(std::string_view dns) {
  std::string out;
  while (true) {
    const size_t comma = dns.find(',');
    if (auto ip = canonicalIP(core::TrimSpace(dns.substr(0, comma)))) {
      const char* fam = ip->find(':') == std::string::npos ? "ip" : "ip6";
      for (const char* proto : {"udp", "tcp"}) {
        out += fmt::format("{}fib saddr type local oifname != \"{}\" {} daddr {} {} dport 53 drop\n", kIndent,
                           kInterfaceName, fam, *ip, proto);
      }
    }
    if (comma == std::string_view::npos) break;
    dns.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

core::Result<std::string> buildDNSBlockRules(const std::string& dns) {
  if (dns.empty()) return core::Fail("dns server address required for DNS blocking");
  auto [allow, count] = buildDNSAllowRules(dns);
  if (count == 0) return core::Fail(core::Errorf("no valid DNS server IP in {}", core::Quote(dns)));
  std::string t;
  t += "\n";
  t += nftFreshTable(kDNSBlockTable);
  t += "    chain dns_output {\n";
  t += "        type filter hook output priority -1; policy accept;\n";
  t += "        # Allow DNS to the local stub resolver (systemd-resolved 127.0.0.53, dnsmasq,\n";
  t += "        # etc. — the default on Ubuntu/Fedora). The stub's own upstream query still has\n";
  t += "        # to pass the rules below, so it can only reach the VPN DNS — this lets stub\n";
  t += "        # resolvers work without leaking to a non-VPN upstream.\n";
  t += "        ip daddr 127.0.0.0/8 udp dport 53 accept\n";
  t += "        ip daddr 127.0.0.0/8 tcp dport 53 accept\n";
  t += "        ip6 daddr ::1 udp dport 53 accept\n";
  t += "        ip6 daddr ::1 tcp dport 53 accept\n";
  t += "        # Allow DNS to VPN DNS server (v4 + v6 destinations are both blocked elsewhere)\n";
  t += allow + "\n";
  t += "        # Block all other DNS (both protocols, both families)\n";
  t += "        udp dport 53 drop\n";
  t += "        tcp dport 53 drop\n";
  t += "    }\n";
  t += "    chain dns_postrouting {\n";
  t += "        type filter hook postrouting priority -1; policy accept;\n";
  t += "        # VPN DNS leaves only through the tunnel (the real egress, after any reroute)\n";
  t += "        oifname \"lo\" accept\n";
  t += egressDrops(dns);
  t += "    }\n";
  t += "}\n";
  return t;
}

core::Status EnableDNSBlocking(const std::string& dns) {
  auto rules = buildDNSBlockRules(dns);
  if (!rules) return core::Fail(rules.error());
  if (auto st = nftLoad(*rules); !st) return core::Fail(core::Error::Wrap("apply DNS blocking rules", st.error()));
  return {};
}

core::Status DisableDNSBlocking() {
  if (auto st = runQuiet("nft", {"delete", "table", "inet", std::string(kDNSBlockTable)}); !st) {
    return core::Fail(core::Error::Wrap("remove DNS blocking rules", st.error()));
  }
  return {};
}

}  // namespace veltra::tunnel
