/*
 * Decides once whether the terminal background is dark and keeps the answer for later calls. The
 * first call without a stored answer queries the controlling terminal, then falls back to an
 * environment variable, then to dark. The query switches the terminal's input mode, sends its
 * question, collects bytes until the closing reply or a deadline, and restores the mode before
 * returning. The parsers give no value for text they cannot read, which is what lets the next
 * source have its turn.
 */
#include "platform/style/background.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace veltra::platform::style {

namespace {

constexpr auto kQueryTimeout = std::chrono::milliseconds(150);

// Guards g_dark and is held throughout detection, so threads that arrive together wait for one
// query instead of competing for the terminal's reply.
std::mutex g_mu;
std::optional<bool> g_dark;

std::optional<double> Component(std::string_view hex) {
  if (hex.empty() || hex.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : hex) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  // Dividing by the largest value of that many digits puts all widths on one scale: "f", "ff" and
  // "ffff" all give 1.0.
  return static_cast<double>(v) / static_cast<double>((1u << (4 * hex.size())) - 1);
}

// The device-attributes answer: ESC "[?" ... "c".
bool HasAttributesReply(std::string_view s) {
  const size_t at = s.find("\033[?");
  return at != std::string_view::npos && s.find('c', at) != std::string_view::npos;
}

bool Detect() {
  // Opening the terminal directly works even when standard input and output are redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const auto dark = QueryDarkBackground(fd, fd, kQueryTimeout);
    ::close(fd);
    if (dark) return *dark;
  }
  const char* fgbg = std::getenv("COLORFGBG");
  if (fgbg) {
    if (const auto dark = DarkFromColorFgBg(fgbg)) return *dark;
  }
  return true;
}

}  // namespace

std::optional<bool> DarkFromReply(std::string_view reply) {
  const size_t at = reply.find("\033]11;rgb:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view body = reply.substr(at + 9);
  // ST starts with ESC, so finding either byte is enough. Without a terminator the last component
  // may be cut short, so the reply is refused.
  const size_t end = body.find_first_of("\a\033");
  if (end == std::string_view::npos) return std::nullopt;
  body = body.substr(0, end);
  double rgb[3];
  for (int i = 0; i < 3; ++i) {
    const size_t slash = body.find('/');
    // The third component takes all that is left, so a fourth field brings in a slash and fails as
    // a non-hex digit.
    const auto c = Component(i < 2 ? body.substr(0, slash) : body);
    if (!c || (i < 2 && slash == std::string_view::npos)) return std::nullopt;
    rgb[i] = *c;
    if (i < 2) body.remove_prefix(slash + 1);
  }
  // Weighted brightness from 0 to 1, with green counting most: fd/f6/e3 gives about 0.97 and is
  // light. Exactly 0.5 is light too.
  return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] < 0.5;
}

std::optional<bool> DarkFromColorFgBg(std::string_view value) {
  const size_t semi = value.rfind(';');
  if (semi == std::string_view::npos) return std::nullopt;
  const std::string_view bg = value.substr(semi + 1);
  // Two digits at most also keeps std::stoi within range; words such as "default" give no verdict.
  if (bg.empty() || bg.size() > 2 || bg.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const int n = std::stoi(std::string(bg));
  // 7 and 15 are the light greys and white; 8 the dark grey.
  return !(n == 7 || n == 15);
}

std::optional<bool> QueryDarkBackground(int in_fd, int out_fd, std::chrono::milliseconds timeout) {
  termios saved{};
  if (!::isatty(in_fd) || ::tcgetattr(in_fd, &saved) != 0) return std::nullopt;
  termios raw = saved;
  // The reply ends without a newline, so line mode would hold it back, and echo would print it on
  // the screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) return std::nullopt;
  constexpr std::string_view kQuery = "\033]11;?\a\033[c";
  std::optional<bool> dark;
  if (::write(out_fd, kQuery.data(), kQuery.size()) == static_cast<ssize_t>(kQuery.size())) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    while (!HasAttributesReply(got) && got.size() < 4096) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{in_fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      // A signal is no answer: the loop goes round again and works out the time left afresh.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[256];
      const ssize_t n = ::read(in_fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    dark = DarkFromReply(got);
  }
  ::tcsetattr(in_fd, TCSANOW, &saved);
  return dark;
}

bool HasDarkBackground() {
  std::lock_guard lock(g_mu);
  if (!g_dark) g_dark = Detect();
  return *g_dark;
}

void SetDarkBackground(bool dark) {
  std::lock_guard lock(g_mu);
  g_dark = dark;
}

}  // namespace veltra::platform::style
