/*
 * Runs wstunnel as a single watched child that takes UDP on a local port and carries it to the
 * server over TLS. A start stops the previous child, picks the executable, checks both endpoints,
 * builds the arguments, launches and then waits briefly for an early exit. The child's output goes
 * to a log descriptor set beforehand through OpenWstunnelLog or SetWstunnelLogWriter, so the log
 * has to be opened before the start it is meant for. Child, log and bundled path each have their
 * own mutex.
 */
#include "tunnel/stealth/stealth.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/process.h"
#include "core/text.h"
#include "tunnel/binaries.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/resolve.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

using namespace std::chrono_literals;

// Added to every successful start, as the wait only ends sooner when the child dies.
constexpr auto kLivenessWait = 500ms;
constexpr auto kStopGrace = 3s;
constexpr std::string_view kProjectPage = "https://github.com/erebe/wstunnel";

// Held for the whole of a start and of a stop: never two children.
std::mutex g_stealth_mu;
// Guarded by g_stealth_mu. It may hold a child that has already exited, so a value here does not
// mean the transport is running.
std::optional<core::WatchedChild> g_child;

// Separate from g_stealth_mu, so changing the log need not wait for a start or stop that is
// sitting out its timeout.
std::mutex g_log_mu;
std::shared_ptr<core::Fd> g_log;  // null: the process's standard error

std::mutex g_stealth_path_mu;
std::string g_bundled{kBundledWstunnel};

std::string bundledPath() {
  std::lock_guard lock(g_stealth_path_mu);
  return g_bundled;
}

std::shared_ptr<core::Fd> wstunnelLog() {
  std::lock_guard lock(g_log_mu);
  return g_log;
}

// The stop itself; the caller holds g_stealth_mu.
void stopWstunnelLocked() {
  if (!g_child) return;
  // Signal skips a child that has already been reaped.
  g_child->Signal(SIGTERM);
  // The child gets up to 3 seconds to end after SIGTERM. SIGKILL cannot be caught, so the wait
  // after it needs no limit.
  if (!g_child->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace))) {
    g_child->Signal(SIGKILL);
    (void)g_child->Wait();
  }
  g_child.reset();
}

}  // namespace

void SetBundledWstunnelPathForTesting(std::string path) {
  std::lock_guard lock(g_stealth_path_mu);
  g_bundled = path.empty() ? std::string(kBundledWstunnel) : std::move(path);
}

// Prefers the bundled copy and turns to PATH only when that is missing or not a regular file. A
// bundled copy with the wrong mode or owner is an error, not a reason to try PATH.
core::Result<std::string> lookupWstunnel() {
  const std::string bundled = bundledPath();
  struct stat st {};
  if (::stat(bundled.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Whoever can write this file decides what gets executed, so both its mode and its owner are
    // checked before the path is returned.
    if ((st.st_mode & S_IWOTH) != 0)
      return core::Fail(core::Errorf("{} is world-writable — refusing to execute", bundled));
    if (st.st_uid != 0) {
      return core::Fail(core::Errorf("{} is not owned by root (uid={}) — refusing to execute", bundled, st.st_uid));
    }
    return bundled;
  }
  // Asked first so that a missing program gets the installation hint, while one that is found but
  // rejected below keeps validateBinary's own reason.
  if (!lookupProgram("wstunnel")) {
    return core::Fail(core::Errorf(
        "wstunnel binary not found: expected the bundled copy at {} (reinstall the veltra-vpn package) or wstunnel on "
        "PATH ({})",
        bundled, kProjectPage));
  }
  auto checked = validateBinary("wstunnel");
  if (!checked) {
    return core::Fail(core::Error::WrapAs(
        fmt::format("{}; expected the bundled copy at {} (reinstall the veltra-vpn package)", checked.error(), bundled),
        checked.error()));
  }
  return checked;
}

core::Result<std::vector<std::string>> wstunnelArgs(const std::string& spec, const std::string& url,
                                                    const std::string& sni) {
  if (core::TrimSpace(spec).empty()) return core::Fail("empty tunnel spec");
  if (core::TrimSpace(url).empty()) return core::Fail("empty obfuscation URL");
  // The socket mark lets routing and firewall rules tell wstunnel's own packets from the traffic
  // it carries.
  std::vector<std::string> args{"client", "--socket-so-mark", std::string(kWstunnelSocketMark)};
  // The server's certificate is always verified: without it anyone on the
  // path could terminate the TLS and read the WebSocket framing.
  args.emplace_back("--tls-verify-certificate");
  // A blank name adds no override. Otherwise the trimmed, lower-case form is both what is checked
  // and what is passed on.
  if (const std::string name = core::AsciiLower(core::TrimSpace(sni)); !name.empty()) {
    if (auto st = checkStealthSNI(name); !st) return core::Fail(st.error());
    args.insert(args.end(), {"--tls-sni-override", name});
  }
  args.insert(args.end(), {"-L", spec, url});
  return args;
}

core::Result<std::string> StartWstunnel(const std::string& obfuscation_endpoint, const std::string& server_endpoint,
                                        const std::string& sni) {
  std::lock_guard lock(g_stealth_mu);
  // This comes before any check, so a start that fails on bad input still leaves the earlier
  // transport stopped.
  stopWstunnelLocked();

  auto exe = lookupWstunnel();
  if (!exe) return core::Fail(exe.error());

  auto server = splitHostPort(server_endpoint);
  if (!server) return core::Fail(core::Error::Wrap("parse server endpoint", server.error()));
  // wstunnel reads its -L option as a small language of its own: only an
  // address and a number may reach it from the server's answer.
  if (!canonicalIP(server->first)) {
    return core::Fail(core::Errorf("invalid server endpoint host (not an IP): {}", core::Quote(server->first)));
  }
  if (!parseEndpointPort(server->second)) {
    return core::Fail(core::Errorf("invalid server endpoint port: {}", core::Quote(server->second)));
  }

  if (obfuscation_endpoint.starts_with("ws://")) {
    return core::Fail("stealth mode requires wss:// (TLS); plaintext ws:// is not allowed");
  }
  const std::string url =
      obfuscation_endpoint.starts_with("wss://") ? obfuscation_endpoint : "wss://" + obfuscation_endpoint;
  auto obf = splitHostPort(std::string_view(url).substr(6));
  if (!obf) {
    return core::Fail(core::Error::Wrap(
        fmt::format("invalid obfuscation endpoint {}", core::Quote(obfuscation_endpoint)), obf.error()));
  }
  if (!canonicalIP(obf->first)) {
    return core::Fail(core::Errorf("invalid obfuscation host (not an IP): {}", core::Quote(obf->first)));
  }
  if (!parseEndpointPort(obf->second)) {
    return core::Fail(core::Errorf("invalid obfuscation port: {}", core::Quote(obf->second)));
  }

  // The same text goes into the -L option and back to the caller, so the address WireGuard is
  // pointed at is the one wstunnel listens on.
  const std::string local = fmt::format("{}:{}", kWstunnelLocalHost, kWstunnelLocalPort);
  const std::string spec = fmt::format("udp://{}:{}:{}", local, server->first, server->second);
  auto args = wstunnelArgs(spec, url, sni);
  if (!args) return core::Fail(args.error());
  args->insert(args->begin(), *exe);

  core::RunOptions opts;
  // Holding this reference keeps the descriptor open until the child is started, even if
  // SetWstunnelLogWriter replaces the log meanwhile.
  const auto log = wstunnelLog();
  opts.stdout_mode = log ? core::Output::kFd : core::Output::kInherit;
  opts.stderr_mode = opts.stdout_mode;
  opts.stdout_fd = log ? log->get() : -1;
  opts.stderr_fd = opts.stdout_fd;
  // Meant to take the child down with this process if it dies without calling StopWstunnel.
  opts.parent_death_signal = SIGTERM;
  auto child = core::StartWatched(*args, opts);
  if (!child) return core::Fail(core::Error::Wrap("start wstunnel", child.error()));
  g_child = std::move(*child);

  // Surviving 500 ms shows only that the child did not fail at once, not that the server was
  // reached.
  if (g_child->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLivenessWait))) {
    // The ended child stays recorded; the next stop or start finds it done.
    return core::Fail(core::Errorf("wstunnel exited immediately (check that {} is reachable)", url));
  }
  return local;
}

void StopWstunnel() {
  std::lock_guard lock(g_stealth_mu);
  stopWstunnelLocked();
}

std::string WstunnelLogPath() { return runtimePath(kWstunnelLogFile); }

core::Result<core::Fd> OpenWstunnelLog() {
  if (auto st = ensureRuntimeDir(); !st) return core::Fail(st.error());
  // Each opening empties the log. O_NOFOLLOW makes it fail if the file's name is a symbolic link,
  // so truncation cannot hit a file elsewhere.
  core::Fd fd(::open(WstunnelLogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return core::Fail(core::Errorf("open {}: {}", WstunnelLogPath(), core::ErrnoText(errno)));
  // Registered before it is returned: the caller owns this descriptor, the transport a duplicate
  // of it.
  SetWstunnelLogWriter(fd.get());
  return fd;
}

// A negative fd, or a failed duplication, clears the log, and later starts inherit standard output
// and error. A child already running keeps the descriptors it was started with.
void SetWstunnelLogWriter(int fd) {
  std::shared_ptr<core::Fd> dup;
  if (fd >= 0) {
    // A duplicate of our own: the owner may close its descriptor while a
    // later start still sends the child's output here.
    core::Fd d(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (d) dup = std::make_shared<core::Fd>(std::move(d));
  }
  std::lock_guard lock(g_log_mu);
  g_log = std::move(dup);
}

}  // namespace veltra::tunnel
