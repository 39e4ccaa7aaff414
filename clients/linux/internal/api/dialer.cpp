/*
 * Turns a host name into one connected, non-blocking TCP socket. Dial fixes a single time limit,
 * Lookup resolves the name within it, and ConnectFirst races the addresses until one connects. The
 * race runs on the calling thread: each pass starts the attempts that are due, polls those in
 * flight, then drops the failed ones. The first socket to connect is returned and the rest close
 * with their lanes.
 */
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
  // Probed once, on the first call, and kept for the life of the process; opening the datagram
  // socket sends nothing.
  static const int family = [] {
    const int s = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return AF_INET;
    ::close(s);
    return AF_UNSPEC;
  }();
  return family;
}

std::string LookupText(const core::LookupAnswer& a) {
  // A lookup that succeeds with no addresses reads the same as an unknown name.
  if (a.rc == EAI_NONAME || a.rc == EAI_NODATA || (a.rc == 0 && a.addrs.empty())) return "no such host";
  // EAI_SYSTEM only says that the cause is in errno, so the saved errno gives the text.
  if (a.rc == EAI_SYSTEM) return core::ErrnoText(a.sys_errno);
  std::string t = ::gai_strerror(a.rc);
  if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  return t;
}

// Returns an empty Fd with `err` set on failure; `err` is left alone on success. The options are
// best effort: a socket that refuses one is still used.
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

// One connection attempt in flight.
struct Attempt {
  core::Fd fd;
  // Points into the caller's address list, which must outlive the attempt.
  const core::SockAddr* addr = nullptr;
};

// One family's addresses and its attempts in flight.
struct Lane {
  std::vector<const core::SockAddr*> addrs;
  size_t next = 0;
  std::vector<Attempt> flying;
  Clock::time_point next_at;  // when its next attempt may start

  bool Started() const { return next > 0; }
  bool Waiting() const { return next < addrs.size(); }
  // Also true of a lane that never had an address, so a single-family answer can still end the
  // race.
  bool Exhausted() const { return flying.empty() && !Waiting(); }
};

}  // namespace

core::Result<std::vector<core::SockAddr>> Lookup(const std::string& host, int port, Clock::time_point limit,
                                                 const RequestWait& wait) {
  auto answer = core::LookupHost(host, LookupFamily(), std::min(limit, wait.deadline()), wait.stop());
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  // No error and no answer means the wait ended first. If the request itself is over, that is
  // reported; otherwise only the lookup's limit ran out, which counts as a name resolution
  // failure.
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
  // The first address picks the preferred family, and order is kept within each lane: v6-A, v4-B,
  // v6-C gives lane 0 A and C, lane 1 B.
  for (const core::SockAddr& a : addrs) lanes[a.family == addrs.front().family ? 0 : 1].addrs.push_back(&a);
  lanes[0].next_at = Clock::now();
  lanes[1].next_at = lanes[0].next_at + kSecondFamilyDelay;
  std::optional<core::Error> first;
  const auto note = [&](const core::SockAddr& a, int err) {
    if (!first) first = core::Errorf("dial tcp {}: {}", a.Text(), core::ErrnoText(err));
  };

  std::vector<pollfd> fds;
  std::vector<std::pair<Lane*, size_t>> polled;  // the lane and attempt of each entry of `fds`
  for (;;) {
    auto now = Clock::now();
    // With nothing left to try or wait for in the first lane, the second need not sit out its head
    // start.
    if (lanes[0].Exhausted() && !lanes[1].Started()) lanes[1].next_at = std::min(lanes[1].next_at, now);
    for (Lane& lane : lanes) {
      // A failure starts the next attempt at once; one still connecting
      // holds it back for the attempt delay only, and goes on beside it.
      while (lane.Waiting() && now >= lane.next_at) {
        const core::SockAddr& a = *lane.addrs[lane.next++];
        int err = 0;
        core::Fd fd = OpenSocket(a, err);
        if (!fd) {
          note(a, err);
          // `next_at` has not moved, so the lane tries its next address in this same pass.
          continue;
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return fd;
        if (errno != EINPROGRESS) {
          note(a, errno);
          continue;
        }
        lane.flying.push_back({std::move(fd), &a});
        lane.next_at = now + kAttemptDelay;
      }
    }
    if (lanes[0].Exhausted() && lanes[1].Exhausted()) {
      if (first) return core::Fail(*first);
      return core::Fail("dial tcp: no address");
    }

    fds.clear();
    polled.clear();
    Clock::time_point until = limit;
    for (Lane& lane : lanes) {
      for (size_t i = 0; i < lane.flying.size(); ++i) {
        fds.push_back({lane.flying[i].fd.get(), POLLOUT, 0});
        polled.emplace_back(&lane, i);
      }
      // Wakes the poll in time to start the lane's next attempt, even if no socket has stirred.
      if (lane.Waiting()) until = std::min(until, lane.next_at);
    }
    auto ready = wait.WaitAny(fds, until, "connect");
    if (!ready) return std::unexpected(std::move(ready).error());
    now = Clock::now();
    // Failed attempts leave their lanes after the scan, so that the indexes
    // in `polled` hold while it runs.
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto [lane, at] = polled[i];
      Attempt& attempt = lane->flying[at];
      int err = 0;
      socklen_t len = sizeof err;
      // Poll only tells that the connect has finished; SO_ERROR tells how, with 0 for connected.
      if (::getsockopt(attempt.fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err == 0) return std::move(attempt.fd);  // the others end with their lanes
      note(*attempt.addr, err);
      attempt.fd = core::Fd();
      // After a refusal, for example, the next pass starts this lane's following address without
      // waiting out the attempt delay.
      lane->next_at = now;
    }
    for (Lane& lane : lanes) std::erase_if(lane.flying, [](const Attempt& a) { return !a.fd; });
    // Checked after the scan, so a socket found connected just as the limit passes is still
    // returned.
    if (now >= limit) {
      return core::Fail(core::Errorf("dial tcp {}: i/o timeout", addrs.front().Text()));
    }
  }
}

core::Result<core::Fd> Dial(const std::string& host, int port, const RequestWait& wait) {
  // Shared by both steps: a lookup that takes 2 s leaves the connects 2 s less.
  const Clock::time_point limit = std::min(Clock::now() + kConnectTimeout, wait.deadline());
  auto addrs = Lookup(host, port, limit, wait);
  if (!addrs) return std::unexpected(std::move(addrs).error());
  return ConnectFirst(*addrs, limit, wait);
}

}  // namespace veltra::api
