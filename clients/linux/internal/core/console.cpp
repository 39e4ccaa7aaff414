#include "core/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

namespace veltra::core {
namespace {

// Writes every byte, riding out interrupted and partial writes and a
// non-blocking terminal; a closed reader (EPIPE) or any other failure drops
// the rest, since there is nowhere left to report it.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    return;
  }
}

// Copies of descriptors 1 and 2 taken before main runs, so that output still
// reaches the terminal after someone points 1 or 2 elsewhere.
int DupOriginal(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return copy >= 0 ? copy : fd;
}

class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override { WriteAll(fd_, bytes); }

 private:
  int fd_;
};

struct Sinks {
  std::shared_ptr<Sink> term_out = std::make_shared<FdSink>(DupOriginal(1));
  std::shared_ptr<Sink> term_err = std::make_shared<FdSink>(DupOriginal(2));
  std::mutex mu;
  std::shared_ptr<Sink> out = term_out;
  std::shared_ptr<Sink> err = term_err;
};

Sinks& State() {
  static Sinks* s = new Sinks();  // never destroyed: output may come from exit paths
  return *s;
}

// Take the copies during static initialisation rather than on first use.
[[maybe_unused]] const Sinks& kEarly = State();

std::shared_ptr<Sink> Current(std::shared_ptr<Sink> Sinks::*which) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.*which;
}

std::shared_ptr<Sink> Swap(std::shared_ptr<Sink> Sinks::*which, std::shared_ptr<Sink> sink) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  std::swap(s.*which, sink);
  return sink;
}

}  // namespace

std::shared_ptr<Sink> TerminalStdout() { return State().term_out; }
std::shared_ptr<Sink> TerminalStderr() { return State().term_err; }

std::shared_ptr<Sink> SetOutSink(std::shared_ptr<Sink> sink) {
  return Swap(&Sinks::out, sink ? std::move(sink) : TerminalStdout());
}
std::shared_ptr<Sink> SetErrSink(std::shared_ptr<Sink> sink) {
  return Swap(&Sinks::err, sink ? std::move(sink) : TerminalStderr());
}

void Out(std::string_view text) { Current(&Sinks::out)->Write(text); }
void Err(std::string_view text) { Current(&Sinks::err)->Write(text); }

void Warn(std::string_view text) {
  std::string line = "Warning: ";
  line += text;
  line += '\n';
  Err(line);
}

}  // namespace veltra::core
