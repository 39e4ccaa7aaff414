/*
 * Turns the end of the session log into lines for display: readSessionLog wraps readLogLines in a
 * command that answers a logMsg, and lastLogLines splits and cleans the text that was read. No
 * state is kept between calls, so each read reopens the file. A log that cannot be opened or is
 * not a regular file gives no lines, not an error.
 */
#include "ui/tui/effects/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "config/config.h"
#include "core/files.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/state/messages.h"

namespace veltra::tui {

namespace {

// The tail that is read: a connect child that owns the tunnel for hours
// keeps writing, and 200 lines never need more than this.
constexpr off_t kTailBytes = 1 << 20;

}  // namespace

std::string logPath() { return core::JoinPath(core::DirOf(config::TokensPath()), "tui-session.log"); }

// Blank lines inside the text stay: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lastLogLines(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Dropping the older lines first limits the cleaning to kLogLines lines.
  if (lines.size() > kLogLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kLogLines));
  for (std::string& l : lines) l = cleanLogLine(l);
  return lines;
}

std::vector<std::string> readLogLines() {
  core::Fd fd(::open(logPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const off_t from = std::max<off_t>(0, st.st_size - kTailBytes);
  std::string text;
  char buf[65536];
  for (off_t at = from;;) {
    const ssize_t n = ::pread(fd.get(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
    // Ends the loop even if the child appends while it runs; the text passes kTailBytes by less
    // than one buffer.
    if (text.size() >= static_cast<size_t>(kTailBytes)) break;
  }
  // A tail that starts inside a line starts after it.
  if (from > 0) {
    // Without a newline the tail is a piece of one long line, and all of it goes.
    const size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return lastLogLines(text);
}

loop::Cmd readSessionLog() {
  return loop::Do("readSessionLog", []() -> loop::Msg { return logMsg{readLogLines()}; });
}

}  // namespace veltra::tui
