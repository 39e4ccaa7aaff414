#include "api/dialer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "api/errors.h"
#include "core/deadline.h"

namespace veltra::api {
namespace {

// IPv6 answers are asked for only where IPv6 sockets can be made.
int LookupFamily() {
  static const int family = [] {
    const int s = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return AF_INET;
    ::close(s);
    return AF_UNSPEC;
  }();
  return family;
}

std::optional<SockAddr> Literal(const std::string& host, int port) {
  SockAddr a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.sa);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.sa);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    a.len = sizeof(sockaddr_in);
    a.family = AF_INET;
    return a;
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    a.len = sizeof(sockaddr_in6);
    a.family = AF_INET6;
    return a;
  }
  return std::nullopt;
}

struct Answer {
  int rc = 0;
  int sys_errno = 0;
  std::vector<SockAddr> addrs;
};

Answer SystemLookup(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = LookupFamily();
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  Answer a;
  a.rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (a.rc == EAI_SYSTEM) a.sys_errno = errno;
  for (addrinfo* p = res; a.rc == 0 && p != nullptr; p = p->ai_next) {
    if (p->ai_addrlen > sizeof(sockaddr_storage) || (p->ai_family != AF_INET && p->ai_family != AF_INET6)) continue;
    SockAddr s;
    std::memcpy(&s.sa, p->ai_addr, p->ai_addrlen);
    s.len = p->ai_addrlen;
    s.family = p->ai_family;
    a.addrs.push_back(s);
  }
  if (res != nullptr) ::freeaddrinfo(res);
  return a;
}

std::string LookupText(const Answer& a) {
  if (a.rc == EAI_NONAME || a.rc == EAI_NODATA || (a.rc == 0 && a.addrs.empty())) return "no such host";
  if (a.rc == EAI_SYSTEM) return core::ErrnoText(a.sys_errno);
  std::string t = ::gai_strerror(a.rc);
  if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  return t;
}

core::Fd OpenSocket(const SockAddr& a, int& err) {
  core::Fd fd(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd) {
    err = errno;
    return fd;
  }
  const int one = 1;
  const int period = static_cast<int>(kKeepAlivePeriod.count());
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof period);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof period);
  return fd;
}

// One family's addresses and its attempt in flight.
struct Lane {
  std::vector<const SockAddr*> addrs;
  size_t next = 0;
  core::Fd fd;
  const SockAddr* current = nullptr;
  Clock::time_point opens;    // when its first attempt may start
  Clock::time_point give_up;  // of the attempt in flight

  bool Exhausted() const { return !fd && next == addrs.size(); }
};

}  // namespace

std::string SockAddr::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
    return fmt::format("[{}]:{}", buf, ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&sa);
  ::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
  return fmt::format("{}:{}", buf, ntohs(v4->sin_port));
}

core::Result<std::vector<SockAddr>> Lookup(const std::string& host, int port, Clock::time_point limit,
                                           const RequestWait& wait) {
  if (auto a = Literal(host, port)) return std::vector<SockAddr>{*a};
  // getaddrinfo has no time limit of its own: it runs on a worker that is
  // abandoned when the limit passes or the request is stopped.
  auto answer = core::RunBefore<Answer>(std::min(limit, wait.deadline()), wait.stop(),
                                        [host, port] { return SystemLookup(host, port); });
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  if (!*answer) {
    if (wait.Stopped() || wait.Expired()) return core::Fail(wait.Ended("lookup " + host));
    return core::Fail(core::Error::WrapAs(fmt::format("lookup {}: i/o timeout", host), kErrNameResolution));
  }
  if ((*answer)->rc != 0 || (*answer)->addrs.empty()) {
    return core::Fail(
        core::Error::WrapAs(fmt::format("lookup {}: {}", host, LookupText(**answer)), kErrNameResolution));
  }
  return std::move((*answer)->addrs);
}

core::Result<core::Fd> ConnectFirst(std::span<const SockAddr> addrs, Clock::time_point limit, const RequestWait& wait) {
  Lane lanes[2];
  for (const SockAddr& a : addrs) lanes[a.family == addrs.front().family ? 0 : 1].addrs.push_back(&a);
  lanes[0].opens = Clock::now();
  lanes[1].opens = lanes[0].opens + kSecondFamilyDelay;
  std::optional<core::Error> first;
  const auto note = [&](const SockAddr& a, int err) {
    if (!first) first = core::Errorf("dial tcp {}: {}", a.Text(), core::ErrnoText(err));
  };

  for (;;) {
    auto now = Clock::now();
    if (lanes[0].Exhausted() && !lanes[1].fd && lanes[1].next == 0) lanes[1].opens = now;
    for (Lane& lane : lanes) {
      while (!lane.fd && lane.next < lane.addrs.size() && now >= lane.opens) {
        const SockAddr& a = *lane.addrs[lane.next++];
        int err = 0;
        core::Fd fd = OpenSocket(a, err);
        if (!fd) {
          note(a, err);
          continue;
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return fd;
        if (errno != EINPROGRESS) {
          note(a, errno);
          continue;
        }
        const auto left = limit - now;
        lane.give_up = now + (lane.next < lane.addrs.size() ? left / 2 : left);
        lane.current = &a;
        lane.fd = std::move(fd);
      }
    }
    if (lanes[0].Exhausted() && lanes[1].Exhausted()) {
      if (first) return core::Fail(*first);
      return core::Fail("dial tcp: no address");
    }

    pollfd fds[2];
    Lane* polled[2];
    size_t n = 0;
    Clock::time_point until = limit;
    for (Lane& lane : lanes) {
      if (lane.fd) {
        fds[n] = {lane.fd.get(), POLLOUT, 0};
        polled[n++] = &lane;
        until = std::min(until, lane.give_up);
      } else if (lane.next < lane.addrs.size()) {
        until = std::min(until, lane.opens);
      }
    }
    auto ready = wait.WaitAny(std::span<pollfd>(fds, n), until, "connect");
    if (!ready) return std::unexpected(std::move(ready).error());
    now = Clock::now();
    for (size_t i = 0; i < n; ++i) {
      Lane& lane = *polled[i];
      if (fds[i].revents != 0) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(lane.fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0) return std::move(lane.fd);
        note(*lane.current, err);
        lane.fd = core::Fd();
      } else if (now >= lane.give_up) {
        note(*lane.current, ETIMEDOUT);
        lane.fd = core::Fd();
      }
    }
    if (now >= limit) {
      return core::Fail(core::Errorf("dial tcp {}: i/o timeout", addrs.front().Text()));
    }
  }
}

core::Result<core::Fd> Dial(const std::string& host, int port, const RequestWait& wait) {
  const Clock::time_point limit = Clock::now() + kConnectTimeout;
  auto addrs = Lookup(host, port, limit, wait);
  if (!addrs) return std::unexpected(std::move(addrs).error());
  return ConnectFirst(*addrs, limit, wait);
}

}  // namespace veltra::api
