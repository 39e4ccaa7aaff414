#include "ui/tui/effects/privileged_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/files.h"
#include "privilege/trusted.h"
#include "ui/tui/effects/session_log.h"

namespace veltra::tui {

namespace {

std::mutex g_exe_mu;
std::string g_exe;  // guarded by g_exe_mu; empty: the running program

core::Error sysError(std::string_view what) { return core::Error::Wrap(what, core::Error(std::strerror(errno))); }

// The session log, new and empty, owner-only. It is opened without
// following a link, and a FIFO planted there neither blocks nor is used.
core::Result<core::Fd> openLog(const std::string& path) {
  core::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return core::Fail(sysError(path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return core::Fail(sysError(path));
  if (!S_ISREG(st.st_mode)) return core::Fail(core::Errorf("{} is not a regular file", path));
  if (::fchmod(fd.get(), 0600) != 0) return core::Fail(sysError(path));
  return fd;
}

}  // namespace

void setExecutableForTesting(std::string path) {
  std::lock_guard lock(g_exe_mu);
  g_exe = std::move(path);
}

core::Result<std::string> privilegedExecutable() {
  std::string exe;
  {
    std::lock_guard lock(g_exe_mu);
    exe = g_exe;
  }
  if (exe.empty()) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return core::Fail(core::Error::Wrap("locate the veltra-vpn binary", sysError("/proc/self/exe")));
    exe.assign(buf, static_cast<size_t>(n));
  }
  if (char* real = ::realpath(exe.c_str(), nullptr)) {
    exe = real;
    std::free(real);
  }
  // Root runs it: a copy that its user, or anyone else, could change
  // would hand them root.
  if (auto st = privilege::CheckRunsAsRoot(exe); !st) {
    return core::Fail(core::Error::Wrap("refusing to run the veltra-vpn binary as root", st.error()));
  }
  return exe;
}

std::vector<std::string> privilegedArgv(const privilege::Helper& helper, const std::string& exe,
                                        const std::string& setsid, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (!setsid.empty()) argv = {setsid, "-w"};
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  // Without setsid the child leaves the terminal's session by itself.
  if (setsid.empty() && !args.empty() && args.front() == "connect") argv.push_back("--detach");
  return helper.Wrap(argv);
}

core::Result<core::WatchedChild> runPrivileged(const privilege::Helper& helper, const std::vector<std::string>& args) {
  if (!helper.Available()) return core::Fail(privilege::kErrNoHelper);
  auto exe = privilegedExecutable();
  if (!exe) return core::Fail(exe.error());
  const std::string log = logPath();
  if (auto st = core::MakeDirs(core::DirOf(log), 0700); !st)
    return core::Fail(core::Error::Wrap("create the config dir", st.error()));
  auto fd = openLog(log);
  if (!fd) return core::Fail(core::Error::Wrap("open the session log", fd.error()));
  const std::string setsid = privilege::TrustedProgram("setsid").value_or("");
  const std::vector<std::string> argv = privilegedArgv(helper, *exe, setsid, args);

  core::RunOptions opts;
  opts.stdout_mode = core::Output::kFd;
  opts.stderr_mode = core::Output::kFd;
  opts.stdout_fd = fd->get();
  opts.stderr_fd = fd->get();
  auto child = core::StartWatched(argv, opts);
  // Our copy of the log closes here; the child keeps its own.
  if (!child) {
    std::vector<std::string> shown = args;
    if (setsid.empty() && !args.empty() && args.front() == "connect") shown.push_back("--detach");
    std::string words;
    for (const std::string& w : shown) words += (words.empty() ? "" : " ") + w;
    return core::Fail(core::Error::Wrap(fmt::format("start {}", words), child.error()));
  }
  return std::move(*child);
}

}  // namespace veltra::tui
