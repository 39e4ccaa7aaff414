#include "core/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "core/swappable.h"

namespace veltra::core {
namespace {

using Clock = std::chrono::steady_clock;

// getaddrinfo's answer as plain values, so that it can outlive the call.
LookupAnswer GetAddrInfo(const std::string& host, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* res = nullptr;
  LookupAnswer a;
  a.rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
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

const BlockingLookup& SystemLookup() {
  static const BlockingLookup lookup = [](const std::string& host, int family) { return GetAddrInfo(host, family, 0); };
  return lookup;
}

constinit Swappable<BlockingLookup> g_lookup(&SystemLookup);

// One lookup in flight: its worker writes the answer here, and every caller
// waiting for it reads it from here.
struct Flight {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<LookupAnswer> answer;  // guarded by mu
};

// The lookups in flight by name, family, generation and the lookup that
// runs them, so that a test's lookup never answers for another's. A
// flight's worker holds its lookup, so that address is not reused while the
// flight is listed.
using FlightKey = std::tuple<std::string, int, uint64_t, const BlockingLookup*>;
struct Flights {
  std::mutex mu;
  std::map<FlightKey, std::shared_ptr<Flight>> listed;  // guarded by mu
};

// A flight belongs to the generation it started in.
constinit std::atomic<uint64_t> g_generation{0};

// Shared with every worker: one that outlives its callers, or the
// process's static objects at exit, still writes into live memory.
const std::shared_ptr<Flights>& InFlight() {
  static const auto flights = std::make_shared<Flights>();
  return flights;
}

// The flight of `host` and `family`: the one in flight, or a new one with
// its worker started.
Result<std::shared_ptr<Flight>> Join(const std::string& host, int family) {
  std::shared_ptr<const BlockingLookup> lookup = g_lookup.Current();
  std::shared_ptr<Flights> flights = InFlight();
  FlightKey key{host, family, g_generation.load(), lookup.get()};
  std::lock_guard lock(flights->mu);
  if (auto it = flights->listed.find(key); it != flights->listed.end()) return it->second;
  auto flight = std::make_shared<Flight>();
  // Listed before its worker starts and unlisted by that worker under the
  // same lock, so that a flight stays listed only while it is in flight.
  flights->listed.emplace(key, flight);
  try {
    // The worker calls its own copy of the lookup and holds the handle
    // whose address is in the key.
    std::thread([flights, key, flight, held = lookup, run = *lookup] {
      LookupAnswer answer = run(std::get<0>(key), std::get<1>(key));
      {
        std::lock_guard l(flight->mu);
        flight->answer = std::move(answer);
      }
      flight->cv.notify_all();
      std::lock_guard l(flights->mu);
      flights->listed.erase(key);
    }).detach();
  } catch (const std::system_error& e) {
    flights->listed.erase(key);
    return Fail(Error(e.what()));
  }
  return flight;
}

}  // namespace

SockAddr SockAddr::WithPort(int port) const {
  SockAddr a = *this;
  const auto p = htons(static_cast<uint16_t>(port));
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&a.sa)->sin6_port = p;
  } else {
    reinterpret_cast<sockaddr_in*>(&a.sa)->sin_port = p;
  }
  return a;
}

int SockAddr::Port() const {
  if (family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
}

std::string SockAddr::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_addr, buf, sizeof buf);
    return fmt::format("[{}]:{}", buf, Port());
  }
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&sa)->sin_addr, buf, sizeof buf);
  return fmt::format("{}:{}", buf, Port());
}

void NextLookupGeneration() { g_generation.fetch_add(1); }

std::shared_ptr<const BlockingLookup> SetBlockingLookup(std::shared_ptr<const BlockingLookup> lookup) {
  return g_lookup.Set(std::move(lookup));
}

Result<std::optional<LookupAnswer>> LookupHost(const std::string& host, int family, Clock::time_point deadline,
                                               std::stop_token stop) {
  // getaddrinfo reads an address at once, without asking a resolver.
  if (LookupAnswer literal = GetAddrInfo(host, AF_UNSPEC, AI_NUMERICHOST); literal.rc == 0 && !literal.addrs.empty()) {
    return literal;
  }
  if (stop.stop_requested() || Clock::now() >= deadline) return std::optional<LookupAnswer>();
  auto flight = Join(host, family);
  if (!flight) return std::unexpected(std::move(flight).error());
  Flight& f = **flight;
  std::unique_lock lock(f.mu);
  if (!f.cv.wait_until(lock, stop, deadline, [&] { return f.answer.has_value(); })) {
    return std::optional<LookupAnswer>();
  }
  return f.answer;  // a copy: the other callers of the flight read it too
}

}  // namespace veltra::core
