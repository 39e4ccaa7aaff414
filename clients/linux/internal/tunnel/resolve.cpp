/*
 * Turns IP literals and host names into addresses in one text form, so equal addresses have equal
 * text. A literal goes through inet_pton and back through inet_ntop; a lookup runs against a
 * deadline and passes its answers through the same formatting.
 */
#include "tunnel/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "core/lookup.h"

namespace veltra::tunnel {
namespace {

std::string ntop(int family, const void* addr) {
  char buf[INET6_ADDRSTRLEN];
  if (::inet_ntop(family, addr, buf, sizeof buf) == nullptr) return {};
  return buf;
}

std::string canonical6(const in6_addr& a) {
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    in_addr v4;
    std::memcpy(&v4, a.s6_addr + 12, 4);
    return ntop(AF_INET, &v4);
  }
  return ntop(AF_INET6, &a);
}

}  // namespace

std::optional<std::string> canonicalIP(std::string_view text) {
  // inet_pton wants a terminated string and rejects zones, prefixes and
  // surrounding blanks, which is the "bare address" rule.
  std::string s(text);
  in_addr v4;
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) return ntop(AF_INET, &v4);
  in6_addr v6;
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) return canonical6(v6);
  return std::nullopt;
}

core::Result<std::vector<std::string>> ResolveHost(const std::string& host, std::chrono::milliseconds limit) {
  auto answer = core::LookupHost(host, AF_UNSPEC, std::chrono::steady_clock::now() + limit);
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  // Success with an empty optional means the deadline passed, so this test must precede the reads
  // through `*answer`.
  if (!*answer) return core::Fail(core::Errorf("lookup {}: timed out", host));
  if ((*answer)->rc != 0) return core::Fail(core::Errorf("lookup {}: {}", host, ::gai_strerror((*answer)->rc)));
  std::vector<std::string> out;
  for (const core::SockAddr& a : (*answer)->addrs) {
    std::string text;
    if (a.family == AF_INET) {
      text = ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.sa)->sin_addr);
    } else {
      text = canonical6(reinterpret_cast<const sockaddr_in6*>(&a.sa)->sin6_addr);
    }
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  if (out.empty()) return core::Fail(core::Errorf("lookup {}: no addresses", host));
  return out;
}

}  // namespace veltra::tunnel
