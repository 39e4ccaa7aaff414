/*
 * Turns the system's interface list into plain Interface values and routes lookups by name through
 * one process-wide function that can be swapped. Find copies that function under g_mu and calls
 * the copy, while a ScopedLookup exchanges it on construction and puts the earlier one back on
 * destruction. Addresses stay in network byte order until they are printed.
 */
#include "platform/netif/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace veltra::platform::netif {

namespace {

std::mutex g_mu;
// Every use of the returned reference in this file holds g_mu, since the reference itself gives no
// protection.
Lookup& Current() {
  static Lookup lookup = SystemLookup;
  return lookup;
}

int PrefixOf(const sockaddr* mask) {
  if (!mask) return 0;
  int bits = 0;
  if (mask->sa_family == AF_INET) {
    bits = std::popcount(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
  } else if (mask->sa_family == AF_INET6) {
    for (uint8_t b : reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr) bits += std::popcount(b);
  }
  return bits;
}

}  // namespace

std::optional<std::string> Address::IPv4() const {
  const uint8_t* v4 = nullptr;
  if (family == AF_INET) {
    v4 = bytes.data();
  } else if (family == AF_INET6) {
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), kMapped, sizeof kMapped) != 0) return std::nullopt;
    v4 = bytes.data() + 12;
  } else {
    return std::nullopt;
  }
  return std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." + std::to_string(v4[2]) + "." +
         std::to_string(v4[3]);
}

bool Interface::Up() const { return (flags & IFF_UP) != 0; }

std::string Interface::FirstIPv4() const {
  for (const auto& a : addresses) {
    if (auto s = a.IPv4()) return *s;
  }
  return {};
}

std::expected<Interface, std::string> SystemLookup(std::string_view name) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::unexpected(std::string("list network interfaces: ") + std::strerror(errno));
  Interface out;
  bool found = false;
  // getifaddrs gives one entry per address, so a name can appear several times; all its entries
  // are merged into out.
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_name || name != i->ifa_name) continue;
    found = true;
    out.name = i->ifa_name;
    out.flags = i->ifa_flags;
    // An interface without an address still counts as found, with its flags.
    if (!i->ifa_addr) continue;
    Address a;
    a.family = i->ifa_addr->sa_family;
    if (a.family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    } else if (a.family == AF_INET6) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
    } else {
      continue;  // the link-layer entry only says the interface exists
    }
    a.prefix = PrefixOf(i->ifa_netmask);
    out.addresses.push_back(a);
  }
  ::freeifaddrs(list);
  if (!found) return std::unexpected("no network interface named " + std::string(name));
  return out;
}

std::expected<Interface, std::string> Find(std::string_view name) {
  // Calling a copy after the lock is released lets a lookup call Find itself without deadlock.
  Lookup lookup;
  {
    std::lock_guard lock(g_mu);
    lookup = Current();
  }
  return lookup(name);
}

ScopedLookup::ScopedLookup(Lookup lookup) {
  std::lock_guard lock(g_mu);
  previous_ = std::exchange(Current(), std::move(lookup));
}

// Each guard restores what it found, so nested guards must end in reverse order.
ScopedLookup::~ScopedLookup() {
  std::lock_guard lock(g_mu);
  Current() = std::move(previous_);
}

}  // namespace veltra::platform::netif
