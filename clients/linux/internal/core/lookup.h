// Host-name lookups bounded by a deadline and a stop token, which
// getaddrinfo has neither of. Every package that turns a name into
// addresses goes through here (the API dialer, the latency probe, the
// control-plane cache) and words the outcome its own way:
//
//   auto a = core::LookupHost(host, AF_UNSPEC, deadline, stop);
//   if (!a) ...;                          // no worker could be started
//   if (!*a) ...;                         // the deadline or the stop came first
//   if ((*a)->rc != 0) ...;               // getaddrinfo's EAI_* code
//   for (core::SockAddr s : (*a)->addrs) connect(s.WithPort(443)...);
//
// The blocking call runs on a worker that a caller gives up on at its
// deadline. A name, with its family choice, has at most one such worker in
// flight per generation: a caller that finds one of its generation waits
// for that worker's answer, until its own deadline, instead of starting
// another. So a resolver that never answers costs one thread per name and
// generation, however often it is asked. The generation moves on when the
// network path changed (NextLookupGeneration), as the resolver that a
// flight asked may not be the one that answers now.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::core {

// One IPv4 or IPv6 socket address.
struct SockAddr {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family = 0;  // AF_INET or AF_INET6

  // The same address with this port.
  SockAddr WithPort(int port) const;
  int Port() const;
  // "192.0.2.7:8443" or "[2001:db8::1]:8443".
  std::string Text() const;
};

// What a lookup said, as getaddrinfo says it: its code (0 or an EAI_*
// value), errno when the code is EAI_SYSTEM, and the IPv4 and IPv6
// addresses in the resolver's order, with port 0.
struct LookupAnswer {
  int rc = 0;
  int sys_errno = 0;
  std::vector<SockAddr> addrs;
};

// A blocking lookup of `host` for `family` (AF_UNSPEC or AF_INET).
using BlockingLookup = std::function<LookupAnswer(const std::string& host, int family)>;

// Puts `lookup` in place of getaddrinfo (nullptr: getaddrinfo again) and
// returns the previous one; for tests (core/lookup_testing.h).
std::shared_ptr<const BlockingLookup> SetBlockingLookup(std::shared_ptr<const BlockingLookup> lookup);

// The addresses of `host`. An IP address (IPv4 or IPv6, whatever `family`
// asks for) is answered at once, without a worker. A name is looked up by
// the lookup in place, joined when one of the same name, family and
// generation is in flight, and waited for until `deadline` or until `stop`
// is asked to stop: absent when either comes first. An error when no
// worker could be started.
Result<std::optional<LookupAnswer>> LookupHost(const std::string& host, int family,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::stop_token stop = {});

// Moves the generation on: a lookup that starts after it never joins a
// flight that started before it (that flight's worker still ends on its
// own, and its callers still get its answer). Called whenever the network
// path changed (the tunnel up or down, the kill switch armed or removed,
// another network), through api::Client::CloseIdleConnections.
void NextLookupGeneration();

}  // namespace veltra::core
