/*
 * Feeds canned nft, ip and interface-order text to the parsing functions and compares the whole
 * result, order included. No command is run and CleanupWgQuickLeftovers is not called, so the
 * tests need neither privileges nor a tunnel. Apart from the table list test, each uses an array
 * of cases and prints the case's name or input when a comparison fails.
 */
#include "tunnel/wgquick_leftovers.h"

#include <gtest/gtest.h>

namespace veltra::tunnel {
namespace {

using ArgLists = std::vector<std::vector<std::string>>;

// Near misses surround the real tables: a longer interface name, another interface and a line with
// a fourth word must all be dropped. The last line shows that extra spaces do not matter. Results
// keep the order of the listing.
TEST(WgQuickLeftovers, OnlyTheTunnelsOwnWgQuickTables) {
  const char* list =
      "table inet veltra_vpn_killswitch\n"
      "table ip wg-quick-veltravpn0\n"
      "table ip6 wg-quick-veltravpn0\n"
      "table ip wg-quick-veltravpn01\n"
      "table ip wg-quick-wg0\n"
      "table ip wg-quick-veltravpn0 extra\n"
      "  table   inet   wg-quick-veltravpn0  \n";
  EXPECT_EQ(wgQuickTables(list),
            (std::vector<std::pair<std::string, std::string>>{
                {"ip", "wg-quick-veltravpn0"}, {"ip6", "wg-quick-veltravpn0"}, {"inet", "wg-quick-veltravpn0"}}));
}

TEST(WgQuickLeftovers, TheMarkComesFromTheMangleChain) {
  // Holds the premangle rule "meta mark set ct mark", which has the words of the wanted tail in
  // another order. The "no postmangle rule" case proves that it yields no mark.
  const std::string head =
      "table ip wg-quick-veltravpn0 {\n"
      "\tchain preraw {\n"
      "\t\ttype filter hook prerouting priority raw; policy accept;\n"
      "\t\tiifname != \"veltravpn0\" ip daddr 10.66.0.2 fib saddr type != local drop\n"
      "\t}\n"
      "\tchain premangle {\n"
      "\t\ttype filter hook prerouting priority mangle; policy accept;\n"
      "\t\tmeta l4proto udp meta mark set ct mark\n"
      "\t}\n"
      "\tchain postmangle {\n"
      "\t\ttype filter hook postrouting priority mangle; policy accept;\n";
  // 0xca6c is 51820, the value the cases expect; the leading zeros must not disturb the parsing.
  const std::string rule = "\t\tmeta l4proto udp meta mark 0x0000ca6c ct mark set meta mark\n";
  const std::string tail = "\t}\n}\n";
  struct Case {
    const char* name;
    std::string listing;
    std::vector<uint32_t> marks;
  } cases[] = {
      {"as wg-quick loads it", head + rule + tail, {51820}},
      // A second bring-up over a crashed one appends its chains' rules.
      {"twice, one mark", head + rule + rule + tail, {51820}},
      {"the next free table",
       head + rule + "\t\tmeta l4proto udp meta mark 0x0000ca6d ct mark set meta mark\n" + tail,
       {51820, 51821}},
      {"no postmangle rule", head + tail, {}},
      {"a mark of no number", head + "\t\tmeta l4proto udp meta mark 0xzz ct mark set meta mark\n" + tail, {}},
      {"a mark of 0", head + "\t\tmeta l4proto udp meta mark 0x00000000 ct mark set meta mark\n" + tail, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(wgQuickMarks(c.listing), c.marks) << c.name;
}

TEST(WgQuickLeftovers, OnlyTheRulesOfTheTunnelsTableGo) {
  // The plain "from all lookup 254" rule resembles the suppress rule but lacks its last two words.
  // Deleting it would cut the host off from its main routing table.
  const std::string base = "0:\tfrom all lookup 255\n32766:\tfrom all lookup 254\n32767:\tfrom all lookup 253\n";
  // The expected arguments for the rule at 32765 and its partner one preference lower. In the
  // results a table rule comes directly before its own suppress rule, and pairs follow the order
  // of the listing.
  const std::vector<std::string> ours = {"pref", "32765", "not", "fwmark", "0xca6c", "table", "51820"};
  const std::vector<std::string> our_suppress = {"pref", "32764", "table", "254", "suppress_prefixlength", "0"};
  struct Case {
    const char* name;
    std::string rules;
    ArgLists deletions;
  } cases[] = {
      {"a crashed tunnel",
       "0:\tfrom all lookup 255\n32764:\tfrom all lookup 254 suppress_prefixlength 0\n"
       "32765:\tnot from all fwmark 0xca6c lookup 51820\n32766:\tfrom all lookup 254\n",
       {ours, our_suppress}},
      {"nothing of ours", base, {}},
      // Another tunnel came up later with the next table: its pair stays.
      {"another tunnel in front",
       "32762:\tfrom all lookup 254 suppress_prefixlength 0\n32763:\tnot from all fwmark 0xca6d lookup 51821\n"
       "32764:\tfrom all lookup 254 suppress_prefixlength 0\n32765:\tnot from all fwmark 0xca6c lookup 51820\n",
       {ours, our_suppress}},
      // Brought up twice over a crash: both pairs.
      {"two pairs",
       "32762:\tfrom all lookup 254 suppress_prefixlength 0\n32763:\tnot from all fwmark 0xca6c lookup 51820\n"
       "32764:\tfrom all lookup 254 suppress_prefixlength 0\n32765:\tnot from all fwmark 0xca6c lookup 51820\n",
       {{"pref", "32763", "not", "fwmark", "0xca6c", "table", "51820"},
        {"pref", "32762", "table", "254", "suppress_prefixlength", "0"},
        ours,
        our_suppress}},
      {"a suppress rule not beside ours",
       "32000:\tfrom all lookup 254 suppress_prefixlength 0\n32765:\tnot from all fwmark 0xca6c lookup 51820\n",
       {ours}},
      {"the table's rule with more selectors, or without not",
       "32764:\tfrom all lookup 254 suppress_prefixlength 0\n32765:\tnot from all fwmark 0xca6c iif eth0 lookup 51820\n"
       "32765:\tfrom all fwmark 0xca6c lookup 51820\n32765:\tnot from all fwmark 0xca6c lookup 51821\n",
       {}},
      {"a suppress rule of another size",
       "32764:\tfrom all lookup 254 suppress_prefixlength 1\n32765:\tnot from all fwmark 0xca6c lookup 51820\n",
       {ours}},
  };
  // Only table 51820 is passed in, so the rule for 0xca6d (51821) and the suppress rule at 32762
  // in front of it have to survive.
  for (const auto& c : cases) EXPECT_EQ(wgQuickRuleDeletions(c.rules, {51820}), c.deletions) << c.name;
  // With no marks even a complete pair stays, since a suppress rule is reached only through a
  // matching table rule.
  EXPECT_EQ(wgQuickRuleDeletions(cases[0].rules, {}), ArgLists{});
}

// In the second case the comment, the names without a star and the "lo.@(...)" pattern are passed
// over; the indented "tun*" is the first usable line and wins over "tap*". In the third,
// "wl+([0-9])*" ends in a star but holds pattern characters, so "ppp*" is used. A lone star leaves
// the bare name.
TEST(WgQuickLeftovers, TheResolvconfEntryTakesInterfaceOrdersPrefix) {
  struct Case {
    const char* order;
    const char* entry;
  } cases[] = {
      {"", "veltravpn0"},
      {"# interface-order(5)\nlo.inet6\nlo.inet\nlo.@(dnsmasq|pdnsd)\nlo\n  tun*  \ntap*\nhso*\n*\n", "tun.veltravpn0"},
      {"wl+([0-9])*\nppp*\n", "ppp.veltravpn0"},
      {"*\n", "veltravpn0"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolvconfEntry(c.order), c.entry) << c.order;
}

}  // namespace
}  // namespace veltra::tunnel
