#include "core/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace veltra::core {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int signo) {
  int saved = errno;
  auto b = static_cast<unsigned char>(signo);
  // Non-blocking: when the pipe is full, deliveries coalesce.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

struct Sub {
  std::vector<int> signals;
  std::shared_ptr<SignalHandler> handler;
};

struct Hub {
  std::mutex mu;
  std::condition_variable idle;
  std::map<int, Sub> subs;  // by id: called in subscription order
  int next_id = 1;
  int running = 0;  // id whose handler is being called, or 0
  bool routed[NSIG] = {};
  bool dispatching = false;
  std::thread::id dispatcher;
};

Hub& signalHub() {
  static Hub* hub = new Hub();  // never destroyed: signals may come during exit
  return *hub;
}

void EnsurePipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_pipe[0] = g_pipe[1] = -1;
      return;
    }
    // Never on a standard descriptor: started with 0-2 closed, the pipe
    // would otherwise be where writes to standard error go, and every
    // byte written there would read back as a signal.
    for (int& fd : g_pipe) {
      if (fd >= 3) continue;
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
    if (g_pipe[0] < 0 || g_pipe[1] < 0) {
      for (int fd : g_pipe)
        if (fd >= 0) ::close(fd);
      g_pipe[0] = g_pipe[1] = -1;
    }
  });
}

// Caller holds the hub's lock.
void Route(Hub& hub, int signo) {
  if (signo <= 0 || signo >= NSIG || hub.routed[signo] || g_pipe[1] < 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigfillset(&sa.sa_mask);
  if (::sigaction(signo, &sa, nullptr) == 0) hub.routed[signo] = true;
}

bool DiesByDefault(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

void Deliver(Hub& hub, int signo) {
  std::unique_lock lock(hub.mu);
  std::vector<int> ids;
  for (const auto& [id, sub] : hub.subs) {
    for (int s : sub.signals) {
      if (s == signo) {
        ids.push_back(id);
        break;
      }
    }
  }
  if (ids.empty()) {
    if (!DiesByDefault(signo)) return;
    // Nobody is left to handle it: die by the signal as if no handler had
    // ever been installed.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signo, &dfl, nullptr);
    hub.routed[signo] = false;
    lock.unlock();
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signo);
    return;
  }
  for (int id : ids) {
    auto it = hub.subs.find(id);
    if (it == hub.subs.end()) continue;  // unsubscribed by an earlier handler
    auto handler = it->second.handler;
    hub.running = id;
    lock.unlock();
    try {
      (*handler)(signo);
    } catch (...) {
      // A handler's failure must not take the dispatcher down.
    }
    lock.lock();
    hub.running = 0;
    hub.idle.notify_all();
  }
}

void Dispatch() {
  Hub& hub = signalHub();
  for (;;) {
    pollfd p{g_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) continue;
    unsigned char buf[64];
    ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) Deliver(hub, buf[i]);
  }
}

void Unsubscribe(int id) {
  Hub& hub = signalHub();
  std::unique_lock lock(hub.mu);
  hub.subs.erase(id);
  // A handler that drops its own subscription must not wait for itself.
  if (std::this_thread::get_id() != hub.dispatcher) {
    hub.idle.wait(lock, [&] { return hub.running != id; });
  }
}

}  // namespace

void InstallSignalHub() {
  EnsurePipe();
  Hub& hub = signalHub();
  std::lock_guard lock(hub.mu);
  Route(hub, SIGUSR1);
  Route(hub, SIGPIPE);
}

Subscription Subscribe(std::initializer_list<int> signals, SignalHandler h) {
  EnsurePipe();
  Hub& hub = signalHub();
  std::lock_guard lock(hub.mu);
  int id = hub.next_id++;
  hub.subs[id] = Sub{std::vector<int>(signals), std::make_shared<SignalHandler>(std::move(h))};
  for (int s : signals) Route(hub, s);
  if (!hub.dispatching && g_pipe[0] >= 0) {
    std::thread t(Dispatch);
    hub.dispatcher = t.get_id();
    t.detach();
    hub.dispatching = true;
  }
  return Subscription(id);
}

Subscription::~Subscription() { Reset(); }

Subscription& Subscription::operator=(Subscription&& o) noexcept {
  if (this != &o) {
    Reset();
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void Subscription::Reset() {
  if (id_ != 0) Unsubscribe(id_);
  id_ = 0;
}

}  // namespace veltra::core
