// The on-link subnets that the kill switch's LAN block lets through.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "tunnel/interface_addrs.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

// The network of `addr`/`prefix` as text, host bits cleared.
std::string networkText(const std::string& addr, int prefix) {
  // The buffer holds 16 bytes for either family; an IPv4 address fills only the first 4, and the
  // masking loop stops there.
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
    // Text that does not parse is skipped like a loopback or link-local address, so it never
    // yields a subnet.
    if (::inet_pton(AF_INET, a.c_str(), b) != 1) return true;
    return b[0] == 127 || (b[0] == 169 && b[1] == 254);
  }
  if (::inet_pton(AF_INET6, a.c_str(), b) != 1) return true;
  in6_addr v6;
  std::memcpy(&v6, b, 16);
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6);
}

}  // namespace

std::vector<std::string> onLinkSubnets(const std::vector<interfaceAddr>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    if (!a.up || a.loopback || a.name == kInterfaceName) continue;
    // A /0 would match every address of its family, so it must not get into the list.
    if (a.prefix <= 0 || skippedAddress(a.address)) continue;
    const int bits = a.address.find(':') == std::string::npos ? 32 : 128;
    if (a.prefix >= bits) continue;  // a single host, not a network
    if (auto net = networkText(a.address, a.prefix); !net.empty()) out.push_back(std::move(net));
  }
  return out;
}

std::vector<std::string> onLinkSubnets() { return onLinkSubnets(listInterfaceAddrs()); }

}  // namespace veltra::tunnel
