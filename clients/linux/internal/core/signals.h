// One signal hub per process: an async-signal-safe handler writes the signal
// number to a self-pipe; a dispatcher thread reads it and calls the
// subscribers. Subscribers run on the dispatcher thread, never in a handler.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

namespace veltra::core {

// Called first thing in main: SIGUSR1 and SIGPIPE get a handler (not
// SIG_IGN, so children start with the defaults) and do nothing until someone
// subscribes; a switch request then never kills an owner that has not
// subscribed yet. Idempotent.
void InstallSignalHub();

using SignalHandler = std::function<void(int signo)>;

// Subscription handle; destroying it unsubscribes (and waits for a running
// call of the handler to finish).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(int id) : id_(id) {}
  ~Subscription();
  Subscription(Subscription&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  Subscription& operator=(Subscription&& o) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  void Reset();

 private:
  int id_ = 0;
};

// Routes these signals through the hub (installing the handler for any not
// yet routed) and calls `h` for each delivery. For signals whose default is
// to terminate (SIGINT, SIGTERM, SIGHUP), the handler stays installed after
// the last subscriber leaves, and a delivery with no subscriber restores the
// default disposition and re-raises, so the process dies by that signal.
[[nodiscard]] Subscription Subscribe(std::initializer_list<int> signals, SignalHandler h);

}  // namespace veltra::core
