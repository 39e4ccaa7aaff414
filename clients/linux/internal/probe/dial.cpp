#include "probe/dial.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/deadline.h"

namespace veltra::probe {
namespace {

using Clock = std::chrono::steady_clock;

// getaddrinfo's answers as plain values, so they can outlive the call.
int lookup(const std::string& host, const std::string& port, int flags, std::vector<SockAddr>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  for (addrinfo* p = res; rc == 0 && p != nullptr; p = p->ai_next) {
    if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SockAddr a;
    std::memcpy(&a.sa, p->ai_addr, p->ai_addrlen);
    a.len = p->ai_addrlen;
    a.family = p->ai_family;
    out.push_back(a);
  }
  if (res != nullptr) ::freeaddrinfo(res);
  return rc;
}

int systemLookup(const std::string& host, const std::string& port, std::vector<SockAddr>& out) {
  return lookup(host, port, 0, out);
}

// getaddrinfo has no deadline of its own, so names go through
// resolveBefore; address literals are parsed at once, without a worker.
core::Result<std::vector<SockAddr>> resolve(const std::string& host, const std::string& port,
                                            Clock::time_point deadline) {
  std::vector<SockAddr> addrs;
  int rc = lookup(host, port, AI_NUMERICHOST, addrs);
  if (rc == 0 && !addrs.empty()) return addrs;
  return resolveBefore(host, port, deadline, systemLookup);
}

}  // namespace

core::Result<std::vector<SockAddr>> resolveBefore(const std::string& host, const std::string& port,
                                                  Clock::time_point deadline, BlockingLookup blocking) {
  struct Answer {
    int rc = 0;
    std::vector<SockAddr> addrs;
  };
  auto answer = core::RunBefore<Answer>(deadline, [host, port, blocking = std::move(blocking)] {
    Answer a;
    a.rc = blocking(host, port, a.addrs);
    return a;
  });
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  if (!*answer) return core::Fail(core::Errorf("lookup {}: i/o timeout", host));
  if ((*answer)->rc != 0) return core::Fail(core::Errorf("lookup {}: {}", host, ::gai_strerror((*answer)->rc)));
  if ((*answer)->addrs.empty()) return core::Fail(core::Errorf("lookup {}: no such host", host));
  return std::move((*answer)->addrs);
}

namespace {

// A non-blocking connect finished by poll within the deadline.
core::Status connectOne(const SockAddr& a, Clock::time_point deadline) {
  int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::Fail(core::Errorf("socket: {}", core::ErrnoText(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return {};
  if (errno != EINPROGRESS) return core::Fail(core::Errorf("connect: {}", core::ErrnoText(errno)));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return core::Fail("connect: i/o timeout");
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(core::Errorf("poll: {}", core::ErrnoText(errno)));
    if (n == 0) continue;  // the loop's deadline check ends it
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return core::Fail(core::Errorf("connect: {}", core::ErrnoText(err)));
    return {};
  }
}

}  // namespace

core::Status dialTCP(const std::string& address, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return core::Fail(core::Errorf("address {}: missing port", address));
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535) {
    return core::Fail(core::Errorf("address {}: invalid port", address));
  }
  if (host.empty()) return core::Fail(core::Errorf("address {}: missing host", address));

  auto addrs = resolve(host, port, deadline);
  if (!addrs) return core::Fail(addrs.error());
  core::Error last("connect: no address");
  for (const SockAddr& a : *addrs) {
    auto st = connectOne(a, deadline);
    if (st) return {};
    last = st.error();
    if (Clock::now() >= deadline) break;
  }
  return core::Fail(core::Error::Wrap("dial tcp " + address, last));
}

}  // namespace veltra::probe
