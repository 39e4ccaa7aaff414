// Name resolution with a deadline and IP address text in canonical form.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::tunnel {

// The canonical text of an IPv4 or IPv6 address (IPv4 dotted; IPv6
// compressed and lower-case; an IPv4-mapped IPv6 address as plain IPv4), or
// absent when `text` is not a bare address.
std::optional<std::string> canonicalIP(std::string_view text);

// All IPv4 and IPv6 addresses of `host` (canonical texts, in the resolver's
// order, duplicates dropped), or an error when the lookup fails, finds
// nothing or does not finish within `limit`.
using Resolver =
    std::function<core::Result<std::vector<std::string>>(const std::string& host, std::chrono::milliseconds limit)>;

// The system resolver, through core::LookupHost: given up when the limit
// passes ("lookup <host>: timed out").
core::Result<std::vector<std::string>> ResolveHost(const std::string& host, std::chrono::milliseconds limit);

}  // namespace veltra::tunnel
