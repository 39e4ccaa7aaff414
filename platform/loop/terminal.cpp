/*
 * Takes a terminal over for full-screen drawing and gives it back. Open picks the descriptors and
 * records the current modes, Enter derives raw modes from that record, and Leave writes the record
 * back. The entered_ flag lets Leave act once per Enter, so the destructor can call it
 * unconditionally.
 */
#include "platform/loop/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/loop/signals.h"

namespace veltra::platform::loop {

namespace {

Error Errno(std::string what) { return Error{what + ": " + std::strerror(errno)}; }

}  // namespace

std::expected<std::unique_ptr<Terminal>, Error> Terminal::Open(int in_fd, int out_fd) {
  std::unique_ptr<Terminal> t(new Terminal());
  // Opens /dev/tty at most once: when neither stream is a terminal, input and output share the one
  // descriptor, which the destructor closes.
  const auto tty = [&]() -> std::expected<int, Error> {
    if (t->owned_ < 0) {
      t->owned_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (t->owned_ < 0) return std::unexpected(Errno("open the terminal"));
    }
    return t->owned_;
  };
  if (in_fd < 0) in_fd = ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
  if (in_fd < 0) {
    auto fd = tty();
    if (!fd) return std::unexpected(fd.error());
    in_fd = *fd;
  }
  if (out_fd < 0) out_fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  if (out_fd < 0) {
    auto fd = tty();
    if (!fd) return std::unexpected(fd.error());
    out_fd = *fd;
  }
  t->in_ = in_fd;
  t->out_ = out_fd;
  if (!::isatty(t->in_)) return std::unexpected(Error{"the input is not a terminal"});
  if (::tcgetattr(t->in_, &t->saved_) != 0) return std::unexpected(Errno("read the terminal's modes"));
  return t;
}

Terminal::~Terminal() {
  Leave();
  if (owned_ >= 0) ::close(owned_);
}

Status Terminal::Enter() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // A blocking read returns as soon as one byte is there, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_, TCSANOW, &raw) != 0) return std::unexpected(Errno("set the terminal to raw mode"));
  // Armed, and marked as entered, before the screen switches: if the write fails halfway, Leave
  // still has something to undo.
  ArmRestore(in_, out_, saved_);
  entered_ = true;
  return Write(kEnterScreen);
}

void Terminal::Leave() {
  if (!entered_) return;
  entered_ = false;
  DisarmRestore();
  (void)Write(kLeaveScreen);
  ::tcsetattr(in_, TCSANOW, &saved_);
}

WindowSize Terminal::Size() const {
  winsize ws{};
  if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 || ::ioctl(in_, TIOCGWINSZ, &ws) == 0) {
    // The call can succeed and still report 0 columns or rows, which also falls back to the
    // default.
    if (ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  }
  return {80, 24};
}

// A write may accept only part: if 60 of 100 bytes go out, the next round sends the other 40.
Status Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Errno("write to the terminal"));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace veltra::platform::loop
