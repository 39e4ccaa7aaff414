/*
 * Drives a terminal program through a tmux server by running the tmux client once per request.
 * Each request goes through Cmd, which adds the server's socket and a controlled environment; the
 * other methods build its arguments and interpret the output. Start records the session name that
 * later calls use as their target, so it comes before them.
 */
#include "testing/support/tmux.h"

#include <charconv>
#include <string_view>

extern char** environ;

namespace veltra::testing {
namespace {

std::vector<std::string> environWith(const std::string& entry) {
  std::vector<std::string> env;
  // The name keeps its "=", so SHELL= does not also drop SHELL_X=. The entry must hold one:
  // without it the name would be empty and match every variable.
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(name)) env.emplace_back(*e);
  }
  env.push_back(entry);
  return env;
}

std::vector<std::string> Rows(const core::Result<core::RunResult>& r) {
  std::vector<std::string> rows;
  if (!r || !r->Ok()) return rows;
  size_t start = 0;
  // Only rows ended by a line feed count, and empty ones are kept: "a\n\nb\n" gives "a", "" and
  // "b".
  for (size_t nl; (nl = r->out.find('\n', start)) != std::string::npos; start = nl + 1) {
    rows.push_back(r->out.substr(start, nl - start));
  }
  return rows;
}

}  // namespace

// Runs before the members are destroyed, while the folder with the socket still exists.
Tmux::~Tmux() { (void)Cmd({"kill-server"}); }

core::Result<core::RunResult> Tmux::Cmd(std::vector<std::string> args) {
  // With /dev/null as configuration, no user's tmux settings change what the tests see.
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The account's login shell may be nologin: the pane's command runs
  // through /bin/sh, whatever the account or the caller's SHELL says.
  core::RunOptions o;
  o.env = environWith("SHELL=/bin/sh");
  return core::Run(argv, o);
}

core::Status Tmux::Start(const std::string& name, const std::string& command, int width, int height) {
  name_ = name;
  // Each ";" argument separates tmux commands, so one client call sets the options before the
  // session exists; its first pane is then created under them.
  auto r = Cmd({"start-server", ";",  "set-option",          "-g", "scroll-on-clear",
                "off",          ";",  "set-option",          "-g", "default-shell",
                "/bin/sh",      ";",  "new-session",         "-d", "-s",
                name,           "-x", std::to_string(width), "-y", std::to_string(height),
                command});
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail(core::Error("tmux new-session: " + r->err));
  return {};
}

// "-S -" starts the capture at the oldest scroll-back row.
std::vector<std::string> Tmux::Screen() { return Rows(Cmd({"capture-pane", "-p", "-S", "-", "-t", name_})); }

std::vector<std::string> Tmux::Visible() { return Rows(Cmd({"capture-pane", "-p", "-t", name_})); }

core::Status Tmux::Resize(int width, int height) {
  auto r = Cmd({"resize-window", "-t", name_, "-x", std::to_string(width), "-y", std::to_string(height)});
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail(core::Error("tmux resize-window: " + r->err));
  return {};
}

bool Tmux::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // Rows are searched one by one, so text that wraps onto a second row is not found.
        for (const auto& row : Screen()) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

bool Tmux::CursorVisible() {
  auto r = Cmd({"display", "-p", "-t", name_, "#{cursor_flag}"});
  return r && r->out == "1\n";
}

core::Status Tmux::SendKeys(const std::vector<std::string>& keys, bool literal) {
  std::vector<std::string> args = {"send-keys", "-t", name_};
  // With -l, "Enter" types five letters instead of pressing the key.
  if (literal) args.push_back("-l");
  args.insert(args.end(), keys.begin(), keys.end());
  auto r = Cmd(args);
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail(core::Error("tmux send-keys: " + r->err));
  return {};
}

pid_t Tmux::PanePid() {
  auto r = Cmd({"display", "-p", "-t", name_, "#{pane_pid}"});
  if (!r || !r->Ok()) return -1;
  pid_t pid = -1;
  // The number ends at the line feed: "1234\n" gives 1234.
  auto [end, ec] = std::from_chars(r->out.data(), r->out.data() + r->out.size(), pid);
  return ec == std::errc() ? pid : -1;
}

std::vector<size_t> RowsWith(const std::vector<std::string>& screen, const std::string& text) {
  std::vector<size_t> rows;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i].find(text) != std::string::npos) rows.push_back(i);
  }
  return rows;
}

std::string DumpScreen(const std::vector<std::string>& screen) {
  std::string s;
  for (const auto& r : screen) s += "|" + r + "\n";
  return s;
}

}  // namespace veltra::testing
