// Lookups that tests put in place of getaddrinfo (core/lookup.h):
//
//   core::HeldLookup held(core::Found({"127.0.0.1"}));   // answers once released
//   core::ScopedLookup in_place(held.Fn());              // for this scope
//   ... a caller gives up at its deadline ...
//   held.Release();
//
//   core::ScopedLookup gone([](const std::string&, int) { return core::LookupAnswer{.rc = EAI_NONAME}; });
//   core::LookupInPlace slow(core::Found({"192.0.2.7"}), /*held=*/true);
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "core/lookup.h"
#include "core/swappable.h"

namespace veltra::core {

using ScopedLookup = ScopedSwap<BlockingLookup, &SetBlockingLookup>;

// The answer of a lookup that found `ips` (IPv4 or IPv6 texts), in order.
inline LookupAnswer Found(std::initializer_list<const char*> ips) {
  LookupAnswer a;
  for (const char* ip : ips) {
    SockAddr s;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s.sa);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s.sa);
    if (::inet_pton(AF_INET, ip, &v4->sin_addr) == 1) {
      v4->sin_family = s.family = AF_INET;
      s.len = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, ip, &v6->sin6_addr) == 1) {
      v6->sin6_family = s.family = AF_INET6;
      s.len = sizeof(sockaddr_in6);
    }
    a.addrs.push_back(s);
  }
  return a;
}

// A lookup that answers only once released, as a resolver does whose
// queries a blocked network drops. Its state is shared with the workers
// that run it, so a worker whose callers gave up finishes into it after the
// test has let go; the destructor releases it, so no worker is left behind.
class HeldLookup {
 public:
  explicit HeldLookup(LookupAnswer answer = {}) : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
  }
  ~HeldLookup() { Release(); }
  HeldLookup(const HeldLookup&) = delete;
  HeldLookup& operator=(const HeldLookup&) = delete;

  BlockingLookup Fn() const {
    return [s = state_](const std::string&, int) {
      std::unique_lock l(s->mu);
      ++s->started;
      s->cv.wait(l, [&] { return s->released; });
      return s->answer;
    };
  }
  // How many lookups have begun.
  int Started() const {
    std::lock_guard l(state_->mu);
    return state_->started;
  }
  void Release() {
    {
      std::lock_guard l(state_->mu);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    LookupAnswer answer;
    int started = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// For a scope, a lookup in place that answers `answer`: at once, or when
// `held` only as the scope ends, after its callers have given up.
class LookupInPlace {
 public:
  LookupInPlace(LookupAnswer answer, bool held) : held_(std::move(answer)), in_place_(held_.Fn()) {
    if (!held) held_.Release();
  }

 private:
  HeldLookup held_;  // released after the lookup it runs is out of place
  ScopedLookup in_place_;
};

}  // namespace veltra::core
