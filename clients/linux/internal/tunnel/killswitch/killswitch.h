// The kill switch: one nftables table that drops everything the machine
// sends except through the tunnel and the few flows the tunnel needs. A
// marker file in the runtime directory and the public status flag record
// that it is armed, so a later run can remove one left behind by a crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "tunnel/control_plane.h"
#include "tunnel/interface_addrs.h"

namespace veltra::tunnel {

inline constexpr std::string_view kKillSwitchTable = "veltra_vpn_killswitch";
inline constexpr std::string_view kKillSwitchMarker = "killswitch.active";

// Arms (or re-arms, replacing the rules in one transaction) the kill switch
// for this server endpoint ("ip:port" or "[v6]:port"), DNS list
// (comma-separated), stealth endpoint ("" when off), LAN choice and the
// tunnel's own addresses (without prefix lengths): no unmarked packet from
// one of those leaves by any interface but the tunnel and loopback. A
// reconnect names the running tunnel's address beside the new one, since
// the old tunnel goes down under the new rules.
core::Status EnableKillSwitch(const std::string& server_endpoint, const std::string& dns,
                              const std::string& obfuscation_endpoint, bool allow_lan,
                              const std::vector<std::string>& tunnel_addrs);
// The server endpoint checked as arming checks it, loading nothing: an
// endpoint the configuration takes may still be one these rules refuse.
core::Status CheckKillSwitchEndpoint(const std::string& server_endpoint);
// The addresses on the tunnel interface as the kernel reports them (none
// when there is no such interface), or why they cannot be read: a new
// tunnel's kill switch names them too when an earlier tunnel is still up,
// since that one goes down under the new rules.
core::Result<std::vector<std::string>> TunnelInterfaceAddrs();
// Removes the table. A table that is already gone counts as removed; any
// other failure is printed and returned, and the marker and flag stay.
core::Status DisableKillSwitch();
// At start: removes a kill switch whose marker exists while the tunnel
// interface does not (its owner died).
void CleanupOrphanedKillSwitch();
// Removes a kill switch whose marker exists as the orphan check does, its
// owner known to be dead: once a dead owner's tunnel is gone, a connect
// without the kill switch takes its table away.
void RemoveOrphanedKillSwitch();

// The rule text, or the first input that fails its check (nothing loaded).
core::Result<std::string> buildKillSwitchRules(const std::string& server_endpoint, const std::string& dns,
                                               const std::string& obfuscation_endpoint, bool allow_lan,
                                               const std::vector<std::string>& tunnel_addrs,
                                               const std::vector<controlPlaneEndpoint>& permits,
                                               const std::vector<std::string>& lan_subnets);
// The accept lines for the DNS list's addresses (pieces that are not
// addresses are skipped), joined by line feeds, and how many addresses.
std::pair<std::string, int> buildDNSAllowRules(std::string_view dns);
// The LAN block for these on-link subnets.
std::string lanAllowRules(const std::vector<std::string>& subnets);

// The networks of the up, non-loopback interfaces other than the tunnel
// ("192.168.1.0/24"), without link-local, loopback and single-host ones.
std::vector<std::string> onLinkSubnets(const std::vector<interfaceAddr>& addrs);
std::vector<std::string> onLinkSubnets();

// The (family, name) of every table in nft's table list ("nft list
// tables"): its lines of exactly "table FAMILY NAME".
std::vector<std::pair<std::string, std::string>> nftTables(std::string_view list_output);
// Deletes a table; one that does not exist is success.
core::Status nftDeleteTable(std::string_view family, std::string_view name);
// The opening of a rule text that replaces inet table `name` in one
// transaction: the table is added when missing (so that the delete cannot
// fail), deleted, and defined afresh; the text ends inside its brace.
// Loading again (a reconnect) so replaces the table instead of doubling it.
std::string nftFreshTable(std::string_view name);
// Loads a rule text through "nft -f -".
core::Status nftLoad(const std::string& rules);
// Armed: writes the marker (the runtime directory made when missing);
// disarmed: deletes it, creating nothing. Then sets the public status flag.
void writeKillSwitchState(bool armed);

// Go-style host:port split ("[v6]:port" brackets removed).
core::Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hostport);
// The port of an endpoint: decimal digits only (no sign, no blanks), 0 to
// 65535.
std::optional<int> parseEndpointPort(std::string_view port);

}  // namespace veltra::tunnel
