// DNS-leak blocking: a second nftables table, independent of the kill
// switch, that lets name queries leave only towards the tunnel's resolvers
// (through the tunnel) and the local stub resolver.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::tunnel {

inline constexpr std::string_view kDNSBlockTable = "veltra_vpn_dnsblock";

// Loads (or reloads in one transaction) the table for this DNS list
// (comma-separated addresses).
core::Status EnableDNSBlocking(const std::string& dns);
// Deletes the table; fails when it was not loaded.
core::Status DisableDNSBlocking();

core::Result<std::string> buildDNSBlockRules(const std::string& dns);

}  // namespace veltra::tunnel
