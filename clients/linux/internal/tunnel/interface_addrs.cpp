/*
 * Reads the machine's addresses from the kernel and returns them as one flat list grouped by
 * interface. readInterfaceAddrs takes two snapshots, the addresses and the table of interface
 * indexes, matches them by name and uses maskLength to turn each mask into a prefix length.
 * Failure of either call is an error there, while listInterfaceAddrs turns it into an empty list.
 */
#include "tunnel/interface_addrs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tunnel/resolve.h"

namespace veltra::tunnel {
namespace {

// The prefix length of a mask, or -1 when its ones are not all leading.
int maskLength(const uint8_t* m, size_t bytes) {
  int n = 0;
  bool zero_seen = false;
  for (size_t i = 0; i < bytes; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool one = ((m[i] >> b) & 1) != 0;
      if (one && zero_seen) return -1;
      if (one) {
        ++n;
      } else {
        zero_seen = true;
      }
    }
  }
  return n;
}

}  // namespace

core::Result<std::vector<interfaceAddr>> readInterfaceAddrs() {
  std::vector<interfaceAddr> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return core::Fail(core::Errorf("getifaddrs: {}", core::ErrnoText(errno)));
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) {
    // Kept first, since freeing the list could change errno.
    const int saved = errno;
    ::freeifaddrs(list);
    return core::Fail(core::Errorf("if_nameindex: {}", core::ErrnoText(saved)));
  }
  // getifaddrs lists every IPv4 address before any IPv6 one; walking by
  // interface index gives each interface's addresses together, in order.
  for (struct if_nameindex* n = names; n != nullptr && n->if_index != 0; ++n) {
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      // An interface can be listed without an address, so the pointer is tested before the family
      // is read through it.
      if (a->ifa_addr == nullptr || std::strcmp(a->ifa_name, n->if_name) != 0) continue;
      const int af = a->ifa_addr->sa_family;
      if (af != AF_INET && af != AF_INET6) continue;
      interfaceAddr e;
      e.name = a->ifa_name;
      e.up = (a->ifa_flags & IFF_UP) != 0;
      e.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      char buf[INET6_ADDRSTRLEN];
      const void* raw = af == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
      if (::inet_ntop(af, raw, buf, sizeof buf) == nullptr) continue;
      e.address = canonicalIP(buf).value_or(buf);
      if (a->ifa_netmask != nullptr) {
        const auto* m =
            af == AF_INET
                ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr)
                : reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_netmask)->sin6_addr);
        // Without a mask this is skipped and the prefix stays at -1.
        e.prefix = maskLength(m, af == AF_INET ? 4 : 16);
      }
      out.push_back(std::move(e));
    }
  }
  ::if_freenameindex(names);
  ::freeifaddrs(list);
  return out;
}

std::vector<interfaceAddr> listInterfaceAddrs() { return readInterfaceAddrs().value_or(std::vector<interfaceAddr>{}); }

}  // namespace veltra::tunnel
