#include "core/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace veltra::core {

void EnsureStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one; anything else is closed again.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

namespace {

// Before every ordinary static initialiser of the program (priority 101
// runs first), so no descriptor the start-up opens can take 0, 1 or 2.
[[gnu::constructor(101)]] void StandardDescriptorsFirst() { EnsureStandardDescriptors(); }

// Writes every byte, riding out interrupted and partial writes and a
// non-blocking terminal. A closed reader (EPIPE) or any other failure drops
// the rest and returns the errno.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

std::atomic<int> g_stdout_error{0};

// Copies of descriptors 1 and 2 taken before main runs, so that output still
// reaches the terminal after someone points 1 or 2 elsewhere.
int DupOriginal(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return copy >= 0 ? copy : fd;
}

class FdSink final : public Sink {
 public:
  // `first_error`, when given, keeps the errno of the first failed write.
  FdSink(int fd, std::atomic<int>* first_error) : fd_(fd), first_error_(first_error) {}
  void Write(std::string_view bytes) override {
    const int err = WriteAll(fd_, bytes);
    if (err != 0 && first_error_ != nullptr) {
      int none = 0;
      first_error_->compare_exchange_strong(none, err);
    }
  }

 private:
  int fd_;
  std::atomic<int>* first_error_;
};

struct Sinks {
  std::shared_ptr<Sink> term_out = std::make_shared<FdSink>(DupOriginal(1), &g_stdout_error);
  std::shared_ptr<Sink> term_err = std::make_shared<FdSink>(DupOriginal(2), nullptr);
  std::mutex mu;
  std::shared_ptr<Sink> out = term_out;
  std::shared_ptr<Sink> err = term_err;
};

Sinks& sinks() {
  static Sinks* s = new Sinks();  // never destroyed: output may come from exit paths
  return *s;
}

// Take the copies during static initialisation rather than on first use.
[[maybe_unused]] const Sinks& kEarly = sinks();

std::shared_ptr<Sink> Current(std::shared_ptr<Sink> Sinks::*which) {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  return s.*which;
}

std::shared_ptr<Sink> Swap(std::shared_ptr<Sink> Sinks::*which, std::shared_ptr<Sink> sink) {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  std::swap(s.*which, sink);
  return sink;
}

}  // namespace

std::shared_ptr<Sink> TerminalStdout() { return sinks().term_out; }
int StdoutWriteError() { return g_stdout_error.load(); }
std::shared_ptr<Sink> TerminalStderr() { return sinks().term_err; }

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
