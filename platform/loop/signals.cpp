/*
 * Routes the process's signals for the terminal loop. Install claims the single slot, opens a
 * pipe, saves the old handlers and sets its own; from then on the wake handler writes signal
 * numbers into the pipe and Drain folds them into flags. ArmRestore and DisarmRestore decide
 * whether the fatal handler also puts the terminal back.
 */
#include "platform/loop/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/loop/terminal.h"

namespace veltra::platform::loop {

namespace {

constexpr int kWakeSignals[] = {SIGWINCH, SIGCONT};
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kAllSignals[] = {SIGWINCH, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_armed = 0;
int g_in = -1;
int g_out = -1;
termios g_saved{};
int g_wake = -1;
struct sigaction g_previous[6];

// Keeps errno, as the handler may run between a failed call and the code that reads its error. The
// pipe does not block, so a full one drops the byte instead of hanging the handler; the unread
// bytes still wake the loop.
void OnWake(int sig) {
  const int saved_errno = errno;
  const char c = static_cast<char>(sig);
  if (g_wake >= 0) (void)!::write(g_wake, &c, 1);
  errno = saved_errno;
}

void OnFatal(int sig) {
  if (g_armed) {
    (void)!::write(g_out, kLeaveScreen.data(), kLeaveScreen.size());
    ::tcsetattr(g_in, TCSANOW, &g_saved);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when this handler returns
}

void OnNothing(int) {}

void Handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void ArmRestore(int in_fd, int out_fd, const termios& saved) {
  // Cleared before the fields change and set after them, because OnFatal reads them only while the
  // flag is non-zero.
  g_armed = 0;
  g_in = in_fd;
  g_out = out_fd;
  g_saved = saved;
  g_armed = 1;
}

void DisarmRestore() { g_armed = 0; }

std::expected<std::unique_ptr<SignalWatch>, Error> SignalWatch::Install() {
  if (g_installed.exchange(true)) return std::unexpected(Error{"the terminal loop is already running"});
  std::unique_ptr<SignalWatch> w(new SignalWatch());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_installed = false;
    return std::unexpected(Error{std::string("make a signal pipe: ") + std::strerror(errno)});
  }
  w->read_ = fds[0];
  w->write_ = fds[1];
  // Set before the handlers go in, otherwise an early signal would find -1 and be lost.
  g_wake = w->write_;
  for (size_t i = 0; i < std::size(kAllSignals); ++i) ::sigaction(kAllSignals[i], nullptr, &g_previous[i]);
  for (int s : kWakeSignals) Handle(s, OnWake);
  for (int s : kFatalSignals) Handle(s, OnFatal);
  return w;
}

SignalWatch::~SignalWatch() {
  for (size_t i = 0; i < std::size(kAllSignals); ++i) ::sigaction(kAllSignals[i], &g_previous[i], nullptr);
  g_wake = -1;
  ::close(read_);
  ::close(write_);
  g_installed = false;
}

SignalWatch::Seen SignalWatch::Drain() {
  Seen seen;
  char buf[64];
  ssize_t n;
  // Reads until the non-blocking pipe is empty, so several resizes collapse into one flag.
  while ((n = ::read(read_, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGWINCH) seen.resized = true;
      if (buf[i] == SIGCONT) seen.continued = true;
    }
  }
  return seen;
}

void SignalWatch::HandOver(bool on) {
  Handle(SIGINT, on ? OnNothing : OnFatal);
  Handle(SIGQUIT, on ? OnNothing : OnFatal);
}

}  // namespace veltra::platform::loop
