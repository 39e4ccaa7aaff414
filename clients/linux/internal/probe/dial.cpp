/*
 * Tests whether a TCP address accepts a connection within a time limit. dialTCP splits and
 * validates the address, resolves the host, then tries the results one after another until a
 * connect succeeds. One deadline is shared by the lookup and all attempts. No socket is handed
 * out: each connection is closed again before the result returns.
 */
#include "probe/dial.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/lookup.h"

namespace veltra::probe {
namespace {

using Clock = std::chrono::steady_clock;

// The addresses of `host` with `port`, looked up within the deadline.
core::Result<std::vector<core::SockAddr>> resolve(const std::string& host, int port, Clock::time_point deadline) {
  auto answer = core::LookupHost(host, AF_UNSPEC, deadline);
  if (!answer) return core::Fail(core::Error::Wrap("lookup " + host, answer.error()));
  // The lookup itself didn't fail but has no answer, which is reported as a timeout; a resolver
  // error arrives in rc instead.
  if (!*answer) return core::Fail(core::Errorf("lookup {}: i/o timeout", host));
  if ((*answer)->rc != 0) return core::Fail(core::Errorf("lookup {}: {}", host, ::gai_strerror((*answer)->rc)));
  if ((*answer)->addrs.empty()) return core::Fail(core::Errorf("lookup {}: no such host", host));
  std::vector<core::SockAddr> addrs;
  for (const core::SockAddr& a : (*answer)->addrs) addrs.push_back(a.WithPort(port));
  return addrs;
}

// A non-blocking connect finished by poll within the deadline.
core::Status connectOne(const core::SockAddr& a, Clock::time_point deadline) {
  int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::Fail(core::Errorf("socket: {}", core::ErrnoText(errno)));
  // Closes the socket on every return below, the successful ones included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return {};
  if (errno != EINPROGRESS) return core::Fail(core::Errorf("connect: {}", core::ErrnoText(errno)));
  for (;;) {
    // The time left is recomputed each round, so an interrupted poll doesn't extend the wait. The
    // cast truncates: under one millisecond counts as 0 and ends in the timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return core::Fail("connect: i/o timeout");
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(core::Errorf("poll: {}", core::ErrnoText(errno)));
    if (n == 0) continue;  // the loop's deadline check ends it
    // POLLOUT only says that the connect has finished, not how; SO_ERROR holds the outcome, with 0
    // for success.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return core::Fail(core::Errorf("connect: {}", core::ErrnoText(err)));
    return {};
  }
}

}  // namespace

core::Status dialTCP(const std::string& address, std::chrono::milliseconds timeout) {
  // Fixed once at the start: with a 3000 ms timeout and a lookup of 1000 ms, 2000 ms remain for
  // all addresses together.
  const auto deadline = Clock::now() + timeout;
  // The last colon separates the port, so "[::1]:443" gives "[::1]" and "443"; the brackets are
  // removed below.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return core::Fail(core::Errorf("address {}: missing port", address));
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The end check refuses trailing text such as "80x", and the range check refuses 0, negative
  // numbers and 65536.
  if (ec != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535) {
    return core::Fail(core::Errorf("address {}: invalid port", address));
  }
  if (host.empty()) return core::Fail(core::Errorf("address {}: missing host", address));

  auto addrs = resolve(host, number, deadline);
  if (!addrs) return core::Fail(addrs.error());
  core::Error last("connect: no address");
  for (const core::SockAddr& a : *addrs) {
    auto st = connectOne(a, deadline);
    if (st) return {};
    // Only the latest failure is kept, so the final message describes the last address tried.
    last = st.error();
    if (Clock::now() >= deadline) break;
  }
  return core::Fail(core::Error::Wrap("dial tcp " + address, last));
}

}  // namespace veltra::probe
