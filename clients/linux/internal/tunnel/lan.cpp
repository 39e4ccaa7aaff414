// The on-link subnets that the kill switch's LAN block lets through.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "tunnel/killswitch.h"
#include "tunnel/resolve.h"
#include "tunnel/runtime_dir.h"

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

// The network of `addr`/`prefix` as text, host bits cleared.
std::string networkText(const std::string& addr, int prefix) {
  uint8_t buf[16] = {};
  const bool v6 = addr.find(':') != std::string::npos;
  const int af = v6 ? AF_INET6 : AF_INET;
  if (::inet_pton(af, addr.c_str(), buf) != 1) return {};
  const int bytes = v6 ? 16 : 4;
  for (int i = 0; i < bytes; ++i) {
    const int keep = std::clamp(prefix - i * 8, 0, 8);
    buf[i] &= static_cast<uint8_t>(0xff00 >> keep);
  }
  char out[INET6_ADDRSTRLEN];
  if (::inet_ntop(af, buf, out, sizeof out) == nullptr) return {};
  return fmt::format("{}/{}", out, prefix);
}

bool skippedAddress(const std::string& a) {
  uint8_t b[16] = {};
  if (a.find(':') == std::string::npos) {
    // Unparsable text answers true, so the caller drops the address instead of building a subnet
    // from it.
    if (::inet_pton(AF_INET, a.c_str(), b) != 1) return true;
    return b[0] == 127 || (b[0] == 169 && b[1] == 254);
  }
  if (::inet_pton(AF_INET6, a.c_str(), b) != 1) return true;
  in6_addr v6;
  std::memcpy(&v6, b, 16);
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6);
}

}  // namespace

// Returns an empty list when the system's address list cannot be read; onLinkSubnets() then yields
// no subnets, with nothing to tell that from a machine without a network.
std::vector<interfaceAddr> listInterfaceAddrs() {
  std::vector<interfaceAddr> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // When this returns null the loop below does not run, and the result is empty as well. The array
  // ends with an entry whose index is 0.
  struct if_nameindex* names = ::if_nameindex();
  // getifaddrs lists every IPv4 address before any IPv6 one; walking by
  // interface index gives each interface's addresses together, in order.
  for (struct if_nameindex* n = names; n != nullptr && n->if_index != 0; ++n) {
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      // An interface without an address is listed with a null ifa_addr, so that test has to come
      // before sa_family is read.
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
      // Falls back to the text from inet_ntop when canonicalIP gives no value.
      e.address = canonicalIP(buf).value_or(buf);
      if (a->ifa_netmask != nullptr) {
        const auto* m =
            af == AF_INET
                ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr)
                : reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_netmask)->sin6_addr);
        // A mask with a gap stores -1 here, which onLinkSubnets drops with its prefix <= 0 test.
        e.prefix = maskLength(m, af == AF_INET ? 4 : 16);
      }
      out.push_back(std::move(e));
    }
  }
  if (names != nullptr) ::if_freenameindex(names);
  ::freeifaddrs(list);
  return out;
}

// Keeps the order of the input and does not remove duplicates: two addresses in the same subnet
// give that subnet twice.
std::vector<std::string> onLinkSubnets(const std::vector<interfaceAddr>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    if (!a.up || a.loopback || a.name == kInterfaceName) continue;
    if (a.prefix <= 0 || skippedAddress(a.address)) continue;
    const int bits = a.address.find(':') == std::string::npos ? 32 : 128;
    // Covers /32 for IPv4 and /128 for IPv6.
    if (a.prefix >= bits) continue;  // a single host, not a network
    if (auto net = networkText(a.address, a.prefix); !net.empty()) out.push_back(std::move(net));
  }
  return out;
}

std::vector<std::string> onLinkSubnets() { return onLinkSubnets(listInterfaceAddrs()); }

}  // namespace veltra::tunnel
