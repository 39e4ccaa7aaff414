/*
 * Derives what the terminal supports from environment variables and the terminal driver. Detect
 * gathers both and passes them to DetectFrom, which holds the rules. Current and Refresh share one
 * cached result behind a mutex.
 */
#include "ui/caps.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "core/text.h"

namespace veltra::ui {

namespace {

// The locale names a UTF-8 character set: "utf8" or "utf-8" anywhere, in
// any letter case.
bool LocaleIsUTF8(const std::string& locale) {
  const std::string l = core::AsciiLower(locale);
  return l.find("utf8") != std::string::npos || l.find("utf-8") != std::string::npos;
}

// Taken during static initialisation, before any code can redirect
// descriptor 1.
const int g_original_stdout = [] {
  // The duplicate gets number 3 or higher, clear of the standard streams, and closes on exec so
  // child programs do not inherit it.
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd;
}();

std::mutex g_cache_mu;
std::optional<Caps> g_cache;

}  // namespace

int OriginalStdoutFd() { return g_original_stdout; }

Caps DetectFrom(const EnvLookup& env, const TermProbe& probe) {
  Caps c;
  const std::string term = env("TERM");
  c.interactive = probe.is_terminal && !term.empty() && term != "dumb";

  c.color = c.interactive && env("NO_COLOR").empty();
  const std::string choice = core::AsciiLower(env("VELTRA_COLOR"));
  if (choice == "never") c.color = false;
  if (choice == "always") c.color = true;
  // Last, so a forced colour wins over VELTRA_COLOR=never as well.
  const std::string force = env("CLICOLOR_FORCE");
  if (!force.empty() && force != "0") c.color = true;

  if (c.interactive && term != "linux") {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const std::string v = env(name);
      if (v.empty()) continue;
      // The first non-empty variable decides, even against UTF-8: LC_ALL=C with LANG=en_US.UTF-8
      // gives false.
      c.unicode = LocaleIsUTF8(v);
      break;
    }
  }
  if (!env("VELTRA_ASCII").empty()) c.unicode = false;

  // Width and height are accepted only as a pair: 100 by 0 becomes 80 by 24.
  if (probe.width >= 1 && probe.height >= 1) {
    c.width = probe.width;
    c.height = probe.height;
  } else {
    c.width = 80;
    c.height = 24;
  }
  c.width = std::clamp(c.width, 40, 200);
  return c;
}

TermProbe ProbeTerminal(int fd) {
  TermProbe p;
  if (fd < 0) return p;
  p.is_terminal = isatty(fd) == 1;
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    p.width = ws.ws_col;
    p.height = ws.ws_row;
  }
  return p;
}

Caps Detect() { return DetectFrom(ProcessEnv(), ProbeTerminal(OriginalStdoutFd())); }

Caps Current() {
  std::lock_guard lock(g_cache_mu);
  // Detection runs under the lock, so simultaneous first callers share one probe.
  if (!g_cache) g_cache = Detect();
  return *g_cache;
}

Caps Refresh() {
  // Probes before locking, so callers of Current wait only for the assignment.
  Caps c = Detect();
  std::lock_guard lock(g_cache_mu);
  g_cache = c;
  return c;
}

}  // namespace veltra::ui
