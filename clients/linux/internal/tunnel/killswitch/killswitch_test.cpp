/*
 * Pins the generated nft rule text, both the kill switch's and the DNS block's, and the choice of
 * LAN subnets. The rule tests call the text builders directly, so no nft runs and no root rights
 * are needed. Two tests compare a whole text, which makes them fail on a change of any character
 * or order; the others look for fragments, exact messages or an exact list. Address lists and
 * interface tables are passed in as arguments, so results don't depend on the machine's network.
 */
#include "tunnel/killswitch/killswitch.h"

#include <gtest/gtest.h>

#include "tunnel/dnsblock.h"

namespace veltra::tunnel {
namespace {

const std::vector<controlPlaneEndpoint> kPermits = {{"198.51.100.7", 8443}, {"2001:db8::7", 8443}};
const std::vector<std::string> kTunnel = {"10.66.0.2"};

TEST(KillSwitchRules, FullTextWithStealthAndLan) {
  auto t = buildKillSwitchRules("203.0.113.10:51820", "bogus, 10.0.0.1", "wss://203.0.113.5:443", true, kTunnel,
                                kPermits, {"192.168.1.0/24", "fd00:1::/64"});
  ASSERT_TRUE(t) << t.error().Message();
  // The raw string opens with a line break because the rule text does too. The order of lines
  // counts as much as their content, since nft stops at the first accept or drop that matches: the
  // tunnel source drop has to precede the permits, and the port 53 drops have to precede the LAN
  // block.
  EXPECT_EQ(*t, R"(
table inet veltra_vpn_killswitch
delete table inet veltra_vpn_killswitch
table inet veltra_vpn_killswitch {
    chain output {
        type filter hook output priority 0; policy drop;
        # Allow loopback and VPN tunnel interface
        oifname "lo" accept
        oifname "veltravpn0" accept
        # Allow split-tunnel marked traffic (priority -150 marks; this chain at 0 must
        # honour the mark before policy drop kicks in)
        meta mark 0x1234 accept
        # The tunnel's own addresses leave by no other interface: while the tunnel goes down (or comes
        # up) they are local without its routes, and no permit below may let them out by the uplink
        oifname != { "veltravpn0", "lo" } ip saddr { 10.66.0.2 } drop
        # Allow WireGuard UDP to server endpoint only
        ip daddr 203.0.113.10 udp dport 51820 accept
        # Allow wstunnel WSS to obfuscation host
        ip daddr 203.0.113.5 tcp dport 443 accept
        # Allow the control plane so a reconnect can fetch a new config
        ip daddr 198.51.100.7 tcp dport 8443 accept
        ip6 daddr 2001:db8::7 tcp dport 8443 accept
        # Allow the DHCP client to renew its lease (output chain only: sport 68 -> dport 67)
        udp sport 68 udp dport 67 accept
        # Allow IPv6 neighbour discovery (no on-link IPv6 next hop, the server's included, is reachable without it)
        icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert } accept
        # Allow DNS only to VPN DNS server (both v4 + v6 dropped to non-VPN resolvers)
        oifname "veltravpn0" ip daddr 10.0.0.1 udp dport 53 accept
        oifname "veltravpn0" ip daddr 10.0.0.1 tcp dport 53 accept
        udp dport 53 drop
        tcp dport 53 drop
        # Allow LAN access (on-link subnets only) — veltra-vpn config allow-lan
        ip daddr 192.168.1.0/24 accept
        ip6 daddr fd00:1::/64 accept
        ip daddr 169.254.0.0/16 accept
        ip daddr 255.255.255.255 accept
        ip6 daddr fe80::/10 accept
        ip daddr 224.0.0.0/4 accept
        ip6 daddr ff00::/8 accept
        udp dport 5355 accept
        # Block mDNS/LLMNR (link-local name resolution leaks)
        ip daddr 224.0.0.251 drop
        ip6 daddr ff02::fb drop
        udp dport 5355 drop
        # Block all other multicast
        ip daddr 224.0.0.0/4 drop
        ip6 daddr ff00::/8 drop
    }
}
)");
}

TEST(KillSwitchRules, IPv6ServerWithoutStealthOrLanLeavesEmptyLines) {
  auto t = buildKillSwitchRules("[2001:db8::1]:51820", "10.0.0.1,2001:db8::53", "", false, kTunnel,
                                {{"198.51.100.7", 443}}, {"192.168.1.0/24"});
  ASSERT_TRUE(t) << t.error().Message();
  // The two line feeds in a row are the empty line left in place of the stealth block.
  EXPECT_NE(t->find("        ip6 daddr 2001:db8::1 udp dport 51820 accept\n\n"
                    "        # Allow the control plane"),
            std::string::npos)
      << *t;
  // The last DNS accept belongs to the second address in the list, and the drops come straight
  // after it. The empty line after them stands for the LAN block.
  EXPECT_NE(t->find("        oifname \"veltravpn0\" ip6 daddr 2001:db8::53 tcp dport 53 accept\n"
                    "        udp dport 53 drop\n        tcp dport 53 drop\n\n"
                    "        # Block mDNS"),
            std::string::npos)
      << *t;
  EXPECT_EQ(t->find("192.168.1.0/24"), std::string::npos);
}

TEST(KillSwitchRules, MappedAndNonCanonicalAddressesAreWrittenCanonically) {
  // nft refuses "ip daddr ::ffff:a.b.c.d"; the mapped form must become IPv4.
  auto t = buildKillSwitchRules("[::ffff:203.0.113.10]:51820", "10.0.0.1", "ws://[2001:DB8:0::5]:443", false, kTunnel,
                                {{"::ffff:198.51.100.7", 8443}}, {});
  ASSERT_TRUE(t) << t.error().Message();
  // The three inputs take separate paths: server endpoint, stealth endpoint and permits.
  // "2001:DB8:0::5" comes out in lower case and shortened to "2001:db8::5".
  EXPECT_NE(t->find("        ip daddr 203.0.113.10 udp dport 51820 accept\n"), std::string::npos) << *t;
  EXPECT_NE(t->find("        ip6 daddr 2001:db8::5 tcp dport 443 accept\n"), std::string::npos) << *t;
  EXPECT_NE(t->find("        ip daddr 198.51.100.7 tcp dport 8443 accept\n"), std::string::npos) << *t;
  EXPECT_EQ(t->find("ffff"), std::string::npos) << *t;
}

// A reconnect names the running tunnel's address and the new one: each
// family gets one rule, each address once, in canonical form.
TEST(KillSwitchRules, TunnelAddressesAreDroppedOutsideTheTunnelByFamily) {
  // The third address is the first one in mapped form, so it adds nothing. Three distinct
  // addresses remain, two for ip in the order given and one for ip6.
  auto t = buildKillSwitchRules("203.0.113.10:51820", "10.0.0.1", "", false,
                                {"10.66.0.2", "FD00:66:0::2", "::ffff:10.66.0.2", "10.66.0.9"}, kPermits, {});
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_NE(t->find("        meta mark 0x1234 accept\n"), std::string::npos) << *t;
  // Matching all three lines as one string also proves that the ip rule comes before the ip6 rule
  // and that both stand ahead of the server permit.
  EXPECT_NE(t->find("        oifname != { \"veltravpn0\", \"lo\" } ip saddr { 10.66.0.2, 10.66.0.9 } drop\n"
                    "        oifname != { \"veltravpn0\", \"lo\" } ip6 saddr { fd00:66::2 } drop\n"
                    "        # Allow WireGuard UDP"),
            std::string::npos)
      << *t;
}

TEST(KillSwitchRules, BadInputIsRefusedWithItsMessage) {
  // Each case spoils one input and keeps the rest valid, so the message shows which check refused
  // it. The tunnel member comes last and has a default, which lets the cases leave it out unless
  // it is what they test.
  struct Case {
    std::string server, dns, obfuscation;
    std::vector<controlPlaneEndpoint> permits;
    std::string want;
    std::vector<std::string> tunnel = kTunnel;
  };
  const std::vector<controlPlaneEndpoint> p = {{"198.51.100.7", 8443}};
  // A line feed or a semicolon in the port would otherwise end the rule and start another, so only
  // digits may pass. "51820\n" and "+51820" fail on length, six characters against five, while
  // "65536" fails on range. A DNS entry or tunnel address with a prefix length doesn't count as an
  // address here.
  const Case cases[] = {
      {"vpn.example.net:51820", "10.0.0.1", "", p, "invalid server IP address: \"vpn.example.net\""},
      {"203.0.113.10:65536", "10.0.0.1", "", p, "invalid server port: \"65536\""},
      {"203.0.113.10:+51820", "10.0.0.1", "", p, "invalid server port: \"+51820\""},
      {"203.0.113.10:51820\n", "10.0.0.1", "", p, "invalid server port: \"51820\\n\""},
      {"203.0.113.10:51820;accept", "10.0.0.1", "", p, "invalid server port: \"51820;accept\""},
      {"203.0.113.10", "10.0.0.1", "", p, "parse server endpoint: address 203.0.113.10: missing port in address"},
      {"2001:db8::1:51820", "10.0.0.1", "", p,
       "parse server endpoint: address 2001:db8::1:51820: too many colons in address"},
      {"203.0.113.10:51820", "", "", p, "DNS server address required for kill switch (prevents DNS leaks)"},
      {"203.0.113.10:51820", "resolver, 10.0.0.1/24", "", p, "no valid DNS server IP in \"resolver, 10.0.0.1/24\""},
      {"203.0.113.10:51820", "10.0.0.1", "wss://host.example:443", p, "invalid obfuscation IP: \"host.example\""},
      {"203.0.113.10:51820", "10.0.0.1", "wss://203.0.113.5:443/path", p, "invalid obfuscation port: \"443/path\""},
      {"203.0.113.10:51820",
       "10.0.0.1",
       "",
       {},
       "no control-plane address resolved, refusing to arm a kill switch with no reconnect path out of it"},
      {"203.0.113.10:51820",
       "10.0.0.1",
       "",
       {{"", 8443}},
       "no control-plane address resolved, refusing to arm a kill switch with no reconnect path out of it"},
      {"203.0.113.10:51820",
       "10.0.0.1",
       "",
       p,
       "tunnel address required for kill switch (its packets must not leave outside the tunnel)",
       {}},
      {"203.0.113.10:51820", "10.0.0.1", "", p, "invalid tunnel address: \"10.66.0.2/32\"", {"10.66.0.2/32"}},
  };
  for (const auto& c : cases) {
    auto t = buildKillSwitchRules(c.server, c.dns, c.obfuscation, false, c.tunnel, c.permits, {});
    ASSERT_FALSE(t) << c.server << " / " << c.dns;
    EXPECT_EQ(t.error().Message(), c.want);
  }
}

TEST(OnLinkSubnets, OnlyUpNetworksOfRealInterfaces) {
  const std::vector<interfaceAddr> addrs = {
      {"lo", true, true, "127.0.0.1", 8},        {"eth0", true, false, "192.168.1.23", 24},
      {"eth0", true, false, "fe80::1", 64},      {"eth0", true, false, "2001:db8:5:6::9", 56},
      {"eth1", false, false, "10.1.2.3", 16},                                                   // down
      {"eth2", true, false, "172.16.0.9", 32},                                                  // single host
      {"eth2", true, false, "169.254.7.7", 16},                                                 // link-local
      {"eth2", true, false, "10.9.0.1", -1},                                                    // mask with a hole
      {"eth2", true, false, "10.8.0.1", 0},      {"veltravpn0", true, false, "10.66.0.2", 24},  // the tunnel itself
      {"eth3", true, false, "192.168.1.99", 24},                                                // duplicates stay
  };
  EXPECT_EQ(onLinkSubnets(addrs), (std::vector<std::string>{"192.168.1.0/24", "2001:db8:5::/56", "192.168.1.0/24"}));
}

TEST(DNSBlockRules, FullText) {
  auto t = buildDNSBlockRules("10.0.0.1");
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(*t, R"(
table inet veltra_vpn_dnsblock
delete table inet veltra_vpn_dnsblock
table inet veltra_vpn_dnsblock {
    chain dns_output {
        type filter hook output priority -1; policy accept;
        # Allow DNS to the local stub resolver (systemd-resolved 127.0.0.53, dnsmasq,
        # etc. — the default on Ubuntu/Fedora). The stub's own upstream query still has
        # to pass the rules below, so it can only reach the VPN DNS — this lets stub
        # resolvers work without leaking to a non-VPN upstream.
        ip daddr 127.0.0.0/8 udp dport 53 accept
        ip daddr 127.0.0.0/8 tcp dport 53 accept
        ip6 daddr ::1 udp dport 53 accept
        ip6 daddr ::1 tcp dport 53 accept
        # Allow DNS to VPN DNS server (v4 + v6 destinations are both blocked elsewhere)
        oifname "veltravpn0" ip daddr 10.0.0.1 udp dport 53 accept
        oifname "veltravpn0" ip daddr 10.0.0.1 tcp dport 53 accept
        # Block all other DNS (both protocols, both families)
        udp dport 53 drop
        tcp dport 53 drop
    }
    chain dns_postrouting {
        type filter hook postrouting priority -1; policy accept;
        # VPN DNS leaves only through the tunnel (the real egress, after any reroute)
        oifname "lo" accept
        fib saddr type local oifname != "veltravpn0" ip daddr 10.0.0.1 udp dport 53 drop
        fib saddr type local oifname != "veltravpn0" ip daddr 10.0.0.1 tcp dport 53 drop
    }
}
)");
}

TEST(DNSBlockRules, BadListsAreRefused) {
  auto empty = buildDNSBlockRules("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "dns server address required for DNS blocking");
  // The line feed sits inside the second piece, where trimming can't reach it, so the piece isn't
  // an address and none of it may enter the rules. The message shows it escaped.
  auto none = buildDNSBlockRules("dns.example, 10.0.0.1\nudp dport 53 accept");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no valid DNS server IP in \"dns.example, 10.0.0.1\\nudp dport 53 accept\"");
}

}  // namespace
}  // namespace veltra::tunnel
