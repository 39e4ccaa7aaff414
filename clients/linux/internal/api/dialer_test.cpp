// The order in which the dialer tries addresses: the first address's family
// first, the other family once that one has failed (or 200 ms later), and
// within a family the resolver's order.
#include "api/dialer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include <gtest/gtest.h>

namespace veltra::api {
namespace {

// A loopback socket bound to a free port: listening, or bound only (a
// connection to it is refused).
struct Endpoint {
  core::Fd fd;
  SockAddr addr;

  Endpoint(const char* ip, bool listening) {
    const bool v6 = std::string_view(ip).find(':') != std::string_view::npos;
    addr.family = v6 ? AF_INET6 : AF_INET;
    addr.len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr.sa);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, ip, &a->sin6_addr);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr.sa);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, ip, &a->sin_addr);
    }
    fd = core::Fd(::socket(addr.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr.sa), addr.len);
    if (listening) ::listen(fd.get(), 8);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr.sa), &addr.len);
  }
};

// The address a connected socket reached.
std::string PeerOf(int fd) {
  SockAddr peer;
  peer.len = sizeof peer.sa;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer.sa), &peer.len);
  peer.family = peer.sa.ss_family;
  return peer.Text();
}

TEST(Dialer, AddressOrder) {
  const Endpoint v4("127.0.0.1", true), v4b("127.0.0.2", true), v6("::1", true);
  const Endpoint v4_refusing("127.0.0.1", false), v6_refusing("::1", false);
  struct Case {
    const char* name;
    std::vector<SockAddr> addrs;
    const Endpoint* want;
  };
  const Case cases[] = {
      {"IPv6 first", {v6.addr, v4.addr}, &v6},
      {"IPv4 first", {v4.addr, v6.addr}, &v4},
      {"resolver's order within a family", {v4b.addr, v4.addr}, &v4b},
      {"a refusing address gives way to the next", {v4_refusing.addr, v4b.addr, v6.addr}, &v4b},
      {"a refusing family gives way to the other", {v6_refusing.addr, v4.addr}, &v4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RequestWait wait(Clock::now() + std::chrono::seconds(30), {});
    auto fd = ConnectFirst(c.addrs, Clock::now() + kConnectTimeout, wait);
    ASSERT_TRUE(fd) << fd.error().Message();
    EXPECT_EQ(PeerOf(fd->get()), c.want->addr.Text());
  }

  // None connects: the first failure.
  const RequestWait wait(Clock::now() + std::chrono::seconds(30), {});
  auto none =
      ConnectFirst(std::vector<SockAddr>{v6_refusing.addr, v4_refusing.addr}, Clock::now() + kConnectTimeout, wait);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "dial tcp " + v6_refusing.addr.Text() + ": connection refused");
}

}  // namespace
}  // namespace veltra::api
