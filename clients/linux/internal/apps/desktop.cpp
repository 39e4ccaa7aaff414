// Desktop entry files: the main group's Exec, Name, Type and visibility,
// and the Exec value turned into a command line that needs no shell.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "core/files.h"
#include "core/text.h"

namespace veltra::apps {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Reads a file line by line (a carriage return before the line feed
// removed); stops at the end, a read error or a line over the limit, so a
// huge line is never held whole.
template <class OnLine>
void forEachLine(int fd, OnLine on_line) {
  std::string line;
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      if (line.size() + piece.size() > kMaxDesktopLine) return;
      line.append(piece);
      if (lf == std::string_view::npos) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      on_line(line);
      line.clear();
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    on_line(line);
  }
}

bool equalFoldTrue(std::string_view v) {
  if (v.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if ((v[i] | 0x20) != "true"[i]) return false;
  }
  return true;
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    i = s.find_first_not_of(kBlanks, i);
    if (i == std::string_view::npos) break;
    size_t e = s.find_first_of(kBlanks, i);
    if (e == std::string_view::npos) e = s.size();
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

// The path the search path gives for `name`: the first absolute element
// holding an executable regular file of that name.
std::optional<std::string> lookPathIn(const std::string& name, const Environment& env) {
  if (!env.path) return std::nullopt;
  std::string_view rest = *env.path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate = std::string(dir) + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The path with every symbolic link resolved, or the path itself when that
// fails.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

}  // namespace

std::string cleanExec(std::string_view exec) {
  std::string out;
  for (std::string_view word : fields(exec)) {
    if (word.size() == 2 && word[0] == '%') continue;
    // Quoting, variables and shell syntax would need a shell to mean what
    // the entry meant; such an entry is not taken over at all.
    if (word.find_first_of("\"'`$;|&<>\n") != std::string_view::npos) return "";
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

std::string shortestForm(const std::string& command, const Environment& env) {
  if (command.empty() || command.find(' ') != std::string::npos || !command.starts_with('/')) return command;
  const std::string name = command.substr(command.rfind('/') + 1);
  if (name.empty()) return command;
  auto found = lookPathIn(name, env);
  if (found && resolved(*found) == resolved(command)) return name;
  return command;
}

std::optional<Entry> parseDesktop(const std::string& file, const Environment& env) {
  // Non-blocking, so that a FIFO named like a desktop file cannot hold the
  // index up; only regular files are read.
  core::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  bool in_main = false, hidden = false, has_type = false;
  std::string exec, name, type;
  forEachLine(fd.get(), [&](std::string_view raw) {
    const std::string_view line = core::TrimSpace(raw);
    if (line.starts_with('[')) {
      in_main = line == "[Desktop Entry]";
      return;
    }
    if (!in_main || line.empty() || line.starts_with('#')) return;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = core::TrimSpace(line.substr(0, eq));
    const std::string_view value = core::TrimSpace(line.substr(eq + 1));
    if (key == "Exec") {
      if (exec.empty()) exec = value;
    } else if (key == "Name") {
      if (name.empty()) name = value;
    } else if (key == "Type") {
      has_type = true;
      type = value;
    } else if (key == "NoDisplay" || key == "Hidden") {
      if (equalFoldTrue(value)) hidden = true;
    }
  });

  if (hidden || exec.empty() || (has_type && type != "Application")) return std::nullopt;
  std::string command = shortestForm(cleanExec(exec), env);
  if (command.empty()) return std::nullopt;
  Entry e;
  e.Name = name.empty() ? command : name;
  e.Command = std::move(command);
  e.Kind = Kind::kDesktop;
  return e;
}

}  // namespace veltra::apps
