// The order in which the dialer tries addresses: the first address's family
// first, the other family once that one has failed (or 200 ms later), and
// within a family the resolver's order, the next address once the one
// before has failed or stayed silent for the attempt delay. The lookup's
// answers and failures in the dialer's words.
#include "api/dialer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <vector>

#include <gtest/gtest.h>

#include "api/errors.h"
#include "core/lookup_testing.h"

namespace veltra::api {
namespace {

// A loopback socket bound to a free port: listening, or bound only (a
// connection to it is refused).
struct Endpoint {
  core::Fd fd;
  core::SockAddr addr;

  Endpoint(const char* ip, bool listening, int backlog = 8) {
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
    if (listening) ::listen(fd.get(), backlog);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr.sa), &addr.len);
  }
};

// A listener that drops every SYN, as a dead host or a firewall does: its
// accept queue of one holds a connection that is never accepted, so the
// kernel drops further SYNs instead of refusing them.
struct Silent {
  Endpoint listener;
  core::Fd filler;

  explicit Silent(const char* ip) : listener(ip, true, 0) {
    filler = core::Fd(::socket(listener.addr.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    (void)!::connect(filler.get(), reinterpret_cast<const sockaddr*>(&listener.addr.sa), listener.addr.len);
    // Queued once the listener reads as ready to accept.
    pollfd p{listener.fd.get(), POLLIN, 0};
    (void)!::poll(&p, 1, 60'000);
  }
};

// The address a connected socket reached.
std::string PeerOf(int fd) {
  core::SockAddr peer;
  peer.len = sizeof peer.sa;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer.sa), &peer.len);
  peer.family = peer.sa.ss_family;
  return peer.Text();
}

TEST(Dialer, AddressOrder) {
  const Endpoint v4("127.0.0.1", true), v4b("127.0.0.2", true), v6("::1", true);
  const Endpoint v4_refusing("127.0.0.1", false), v6_refusing("::1", false);
  const Silent v4_silent("127.0.0.2"), v6_silent("::1");
  struct Case {
    const char* name;
    std::vector<core::SockAddr> addrs;
    const Endpoint* want;
  };
  const Case cases[] = {
      {"IPv6 first", {v6.addr, v4.addr}, &v6},
      {"IPv4 first", {v4.addr, v6.addr}, &v4},
      {"resolver's order within a family", {v4b.addr, v4.addr}, &v4b},
      {"a refusing address gives way to the next", {v4_refusing.addr, v4b.addr, v6.addr}, &v4b},
      {"a refusing family gives way to the other", {v6_refusing.addr, v4.addr}, &v4},
      // Within a deadline shorter than the connect time-out: the silent
      // address goes on while the next one connects.
      {"a silent address gives way to the next", {v4_silent.listener.addr, v4.addr}, &v4},
      {"a silent family gives way to the other", {v6_silent.listener.addr, v4.addr}, &v4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RequestWait wait(Clock::now() + std::chrono::seconds(5), {});
    auto fd = ConnectFirst(c.addrs, Clock::now() + kConnectTimeout, wait);
    ASSERT_TRUE(fd) << fd.error().Message();
    EXPECT_EQ(PeerOf(fd->get()), c.want->addr.Text());
  }

  // None connects: the first failure.
  const RequestWait wait(Clock::now() + std::chrono::seconds(30), {});
  auto none = ConnectFirst(std::vector<core::SockAddr>{v6_refusing.addr, v4_refusing.addr},
                           Clock::now() + kConnectTimeout, wait);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "dial tcp " + v6_refusing.addr.Text() + ": connection refused");
}

TEST(Dialer, LookupInTheDialersWords) {
  // What ends the wait: the answer, or (the lookup held) the connect
  // time-out, the request's deadline or its stop.
  enum class End { kAnswer, kConnectTimeOut, kDeadline, kStop };
  struct Case {
    const char* name;
    core::LookupAnswer answer;
    End end;
    std::string want;  // the addresses, or the error
    bool resolution;   // a kErrNameResolution error (the fallback's cue)
  };
  const Case cases[] = {
      {"found, with the port", core::Found({"203.0.113.9", "2001:db8::9"}), End::kAnswer,
       "203.0.113.9:8443 [2001:db8::9]:8443", false},
      {"no such name", {.rc = EAI_NONAME}, End::kAnswer, "lookup api.example: no such host", true},
      {"an empty answer", {}, End::kAnswer, "lookup api.example: no such host", true},
      {"resolver unreachable",
       {.rc = EAI_AGAIN},
       End::kAnswer,
       "lookup api.example: temporary failure in name resolution",
       true},
      {"system error",
       {.rc = EAI_SYSTEM, .sys_errno = ECONNREFUSED},
       End::kAnswer,
       "lookup api.example: connection refused",
       true},
      {"past the connect time-out", {}, End::kConnectTimeOut, "lookup api.example: i/o timeout", true},
      {"past the request's deadline", {}, End::kDeadline, "context deadline exceeded (lookup api.example)", false},
      {"the request stopped", {}, End::kStop, "context canceled", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::LookupInPlace lookup(c.answer, c.end != End::kAnswer);
    std::stop_source stop;
    if (c.end == End::kStop) stop.request_stop();
    const Clock::duration soon = std::chrono::milliseconds(50), far = std::chrono::minutes(5);
    const RequestWait wait(Clock::now() + (c.end == End::kDeadline ? soon : far), stop.get_token());
    auto addrs = Lookup("api.example", 8443, Clock::now() + (c.end == End::kConnectTimeOut ? soon : far), wait);
    std::string got;
    if (addrs) {
      for (const auto& a : *addrs) got += (got.empty() ? "" : " ") + a.Text();
    } else {
      got = addrs.error().Message();
      EXPECT_EQ(addrs.error().Is(kErrNameResolution), c.resolution);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace veltra::api
