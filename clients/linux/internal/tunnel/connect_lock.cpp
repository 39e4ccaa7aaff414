#include "tunnel/connect_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/files.h"
#include "core/text.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

// The held lock lives as long as the process: the descriptor is never
// closed. O_CLOEXEC keeps it out of every child we start, so a wg-quick or
// wstunnel that outlives us cannot keep the lock alive.
std::mutex g_lock_mu;
int g_lock_fd = -1;

core::Error errnoError(std::string_view what, int err) { return core::Errorf("{}: {}", what, core::ErrnoText(err)); }

// A reader's probe holds a shared lock for a moment; an acquire that meets
// it retries briefly rather than mistaking the reader for an owner.
constexpr int kLockTries = 5;
constexpr auto kLockRetryGap = std::chrono::milliseconds(10);

std::optional<pid_t> parsePid(std::string_view text) {
  text = core::TrimSpace(text);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v <= 0 || v > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(v);
}

}  // namespace

core::Status AcquireConnectLock() {
  std::lock_guard guard(g_lock_mu);
  if (g_lock_fd >= 0) return {};

  (void)ensureRuntimeDir();  // a failure shows in the open below
  const std::string path = runtimePath(kConnectLockFile);
  core::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return core::Fail(errnoError("open connect lock " + core::Quote(path), errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return core::Fail(errnoError("stat connect lock " + core::Quote(path), errno));
  if (!S_ISREG(st.st_mode))
    return core::Fail(core::Errorf("open connect lock {}: not a regular file", core::Quote(path)));

  for (int i = 0;; ++i) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return core::Fail(errnoError("lock " + core::Quote(path), err));
    if (i + 1 >= kLockTries) return core::Fail(kErrConnectLockHeld);
    std::this_thread::sleep_for(kLockRetryGap);
  }

  g_lock_fd = fd.release();
  // The pid is informational (readers verify it); a failed write does not
  // undo the lock.
  const std::string pid = std::to_string(::getpid());
  if (::ftruncate(g_lock_fd, 0) == 0 &&
      ::pwrite(g_lock_fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
    (void)::fsync(g_lock_fd);
  }
  return {};
}

bool connectLockHeld() {
  const std::string path = runtimePath(kConnectLockFile);
  // O_NONBLOCK: a FIFO planted at the path must not hang the probe.
  core::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;  // no lock file: no one ever took the lock here
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // Our shared lock, if we got it, ends with the descriptor.
  return rc != 0 && errno == EWOULDBLOCK;
}

pid_t lockOwnerPID() {
  auto text = core::ReadFileNoFollow(runtimePath(kConnectLockFile), 64);
  if (!text) return 0;
  auto pid = parsePid(*text);
  if (!pid || !processIsVeltraVPN(*pid)) return 0;
  return *pid;
}

bool processIsVeltraVPN(pid_t pid) {
  if (pid <= 0) return false;
  // /proc files report a size of 0, so this reads until end of file rather
  // than trusting the size.
  const std::string path = fmt::format("/proc/{}/comm", pid);
  core::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  return core::TrimSpace(std::string_view(buf, static_cast<size_t>(n))).starts_with("veltra-vpn");
}

pid_t OwnerPID() {
  if (!connectLockHeld()) return 0;
  if (pid_t pid = lockOwnerPID(); pid > 0) return pid;
  auto state = loadState();
  if (state && state->pid > 0 && state->pid <= INT32_MAX && !isStateStale(state)) {
    const auto pid = static_cast<pid_t>(state->pid);
    if (processIsVeltraVPN(pid)) return pid;
  }
  return 0;
}

}  // namespace veltra::tunnel
