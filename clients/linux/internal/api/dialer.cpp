#include "api/dialer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "api/errors.h"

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

std::string LookupText(const core::LookupAnswer& a) {
  if (a.rc == EAI_NONAME || a.rc == EAI_NODATA || (a.rc == 0 && a.addrs.empty())) return "no such host";
  if (a.rc == EAI_SYSTEM) return core::ErrnoText(a.sys_errno);
  std::string t = ::gai_strerror(a.rc);
  if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  return t;
}

core::Fd OpenSocket(const core::SockAddr& a, int& err) {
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
  std::vector<const core::SockAddr*> addrs;
  size_t next = 0;
  core::Fd fd;
  const core::SockAddr* current = nullptr;
  Clock::time_point opens;    // when its first attempt may start
  Clock::time_point give_up;  // of the attempt in flight

  bool Exhausted() const { return !fd && next == addrs.size(); }
};

}  // namespace

core::Result<std::vector<core::SockAddr>> Lookup(const std::string& host, int port, Clock::time_point limit,
                                                 const RequestWait& wait) {
  auto answer = core::LookupHost(host, LookupFamily(), std::min(limit, wait.deadline()), wait.stop());
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  if (!*answer) {
    if (wait.Stopped() || wait.Expired()) return core::Fail(wait.Ended("lookup " + host));
    return core::Fail(core::Error::WrapAs(fmt::format("lookup {}: i/o timeout", host), kErrNameResolution));
  }
  if ((*answer)->rc != 0 || (*answer)->addrs.empty()) {
    return core::Fail(
        core::Error::WrapAs(fmt::format("lookup {}: {}", host, LookupText(**answer)), kErrNameResolution));
  }
  std::vector<core::SockAddr> addrs;
  for (const core::SockAddr& a : (*answer)->addrs) addrs.push_back(a.WithPort(port));
  return addrs;
}

core::Result<core::Fd> ConnectFirst(std::span<const core::SockAddr> addrs, Clock::time_point limit,
                                    const RequestWait& wait) {
  Lane lanes[2];
  for (const core::SockAddr& a : addrs) lanes[a.family == addrs.front().family ? 0 : 1].addrs.push_back(&a);
  lanes[0].opens = Clock::now();
  lanes[1].opens = lanes[0].opens + kSecondFamilyDelay;
  std::optional<core::Error> first;
  const auto note = [&](const core::SockAddr& a, int err) {
    if (!first) first = core::Errorf("dial tcp {}: {}", a.Text(), core::ErrnoText(err));
  };

  for (;;) {
    auto now = Clock::now();
    if (lanes[0].Exhausted() && !lanes[1].fd && lanes[1].next == 0) lanes[1].opens = now;
    for (Lane& lane : lanes) {
      while (!lane.fd && lane.next < lane.addrs.size() && now >= lane.opens) {
        const core::SockAddr& a = *lane.addrs[lane.next++];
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
