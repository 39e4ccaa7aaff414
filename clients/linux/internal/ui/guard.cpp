// The start-up signal guard: until a command installs its own handling,
// SIGINT, SIGTERM and SIGHUP restore the terminal and then end the process
// by the same signal.

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "core/signals.h"
#include "ui/restore.h"

namespace veltra::ui {

namespace {

[[noreturn]] void DieBy(int signo) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), signo);
  // The signal is pending for the whole process; wait for it to land
  // rather than return into a program that is being ended.
  for (;;) pause();
}

}  // namespace

std::function<void()> Guard() {
  auto sub = std::make_shared<core::Subscription>(core::Subscribe({SIGINT, SIGTERM, SIGHUP}, [](int signo) {
    Restore();
    DieBy(signo);
  }));
  auto once = std::make_shared<std::once_flag>();
  return [sub, once] { std::call_once(*once, [&sub] { sub->Reset(); }); };
}

}  // namespace veltra::ui
