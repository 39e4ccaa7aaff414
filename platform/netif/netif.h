// Network interfaces by name, with their flags and addresses (getifaddrs,
// which lists every interface, also one without an address).
//
//   auto i = netif::Find("veltravpn0");      // through the lookup in force
//   if (i && i->Up()) addr = i->FirstIPv4();
//
//   netif::ScopedLookup fake([](std::string_view) { return netif::Interface{...}; });  // tests
//
// Find goes through a replaceable lookup, the system's by default, so the
// code that samples an interface can be tested without one.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::platform::netif {

struct Address {
  int family = 0;  // AF_INET or AF_INET6
  std::array<uint8_t, 16> bytes{};
  int prefix = 0;  // bits of the netmask
  // Dotted decimal for an IPv4 address, also one held in the IPv4-mapped
  // IPv6 form (::ffff:a.b.c.d); nullopt otherwise.
  std::optional<std::string> IPv4() const;
};

struct Interface {
  std::string name;
  unsigned flags = 0;  // IFF_* of <net/if.h>
  std::vector<Address> addresses;
  bool Up() const;
  // The first IPv4 address in dotted decimal, or empty.
  std::string FirstIPv4() const;
};

// Errors: "no network interface named X" or "list network interfaces: why".
using Lookup = std::function<std::expected<Interface, std::string>(std::string_view name)>;

std::expected<Interface, std::string> SystemLookup(std::string_view name);
std::expected<Interface, std::string> Find(std::string_view name);

// Find uses `lookup` until this guard is destroyed; guards nest.
class ScopedLookup {
 public:
  explicit ScopedLookup(Lookup lookup);
  ~ScopedLookup();
  ScopedLookup(const ScopedLookup&) = delete;
  ScopedLookup& operator=(const ScopedLookup&) = delete;

 private:
  Lookup previous_;
};

}  // namespace veltra::platform::netif
