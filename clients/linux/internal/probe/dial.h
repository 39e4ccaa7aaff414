// A TCP connect with one deadline over both the name lookup and the
// connect, for latency measurements: the connection is closed at once.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::probe {

// Connects to "host:port" or "[v6]:port" and closes the connection again.
// The addresses of a name are tried in the resolver's order until one
// accepts or the deadline passes.
core::Status dialTCP(const std::string& address, std::chrono::milliseconds timeout);

// One resolved socket address.
struct SockAddr {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family = 0;
};

// A blocking lookup of a host and numeric port, getaddrinfo-style: 0 and
// the addresses, or a getaddrinfo error code.
using BlockingLookup = std::function<int(const std::string& host, const std::string& port, std::vector<SockAddr>& out)>;

// The addresses of `host` by `lookup`, given up when `deadline` passes
// (core::RunBefore: the worker is abandoned at the deadline).
core::Result<std::vector<SockAddr>> resolveBefore(const std::string& host, const std::string& port,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  BlockingLookup lookup);

}  // namespace veltra::probe
