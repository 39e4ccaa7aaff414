// What wg-quick's down removes for the tunnel interface, removed by us when
// the interface went without a down (its daemon killed, or the whole
// session): wg-quick's nft tables, its policy rules for the tunnel's routing
// table and its resolvconf entry. The interface is gone by then, so the
// table wg-quick chose (its fwmark) is read back from its own nft tables,
// whose mangle chain carries it; only rules of that table (and the
// suppress rule wg-quick added with each) are ours to remove.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltra::tunnel {

// Nothing while the tunnel interface exists. Otherwise, when nft lists
// wg-quick tables of the interface: the policy rules of the tables they
// mark (both families), the resolvconf entry, then the tables themselves
// (last, so that a run cut short keeps what tells the rules apart).
// Failures are ignored.
void CleanupWgQuickLeftovers();
// The same with nft's table list ("nft list tables") already read.
void CleanupWgQuickLeftovers(std::string_view tables_listing);

// The (family, name) pairs of the wg-quick tables in nft's table list: lines
// of exactly "table FAMILY wg-quick-veltravpn0".
std::vector<std::pair<std::string, std::string>> wgQuickTables(std::string_view list_output);

// The marks in a wg-quick table's listing (nft list table): its postmangle
// rule "meta l4proto udp meta mark 0x0000ca6c ct mark set meta mark". The
// mark is also the number of the routing table wg-quick chose.
std::vector<uint32_t> wgQuickMarks(std::string_view table_listing);

// The "ip rule del" arguments that remove wg-quick's rules for these
// routing tables from one family's "ip -N rule show" output: each
// "not from all fwmark T lookup T" rule, and the "from all lookup 254
// suppress_prefixlength 0" rule that wg-quick added right after it, which
// the kernel put one preference in front. A suppress rule elsewhere is
// another tunnel's (or the user's) and stays.
std::vector<std::vector<std::string>> wgQuickRuleDeletions(std::string_view rules, const std::vector<uint32_t>& tables);

// The name wg-quick gives the interface's resolvconf entry: the interface
// name behind the prefix of the first "NAME*" line of resolvconf's
// interface-order file ("tun*" gives "tun.veltravpn0"), or alone.
std::string resolvconfEntry(std::string_view interface_order);

}  // namespace veltra::tunnel
