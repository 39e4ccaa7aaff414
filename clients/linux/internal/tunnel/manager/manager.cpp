#include "tunnel/manager/manager.h"

#include <unistd.h>

#include "core/console.h"
#include "core/files.h"
#include "core/process.h"
#include "tunnel/binaries.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/tunnel_index.h"

namespace veltra::tunnel {
namespace {

std::mutex g_timeout_mu;
std::chrono::milliseconds g_timeout_override{0};

std::chrono::milliseconds wgQuickTimeout() {
  std::lock_guard lock(g_timeout_mu);
  if (g_timeout_override.count() > 0) return g_timeout_override;
  return std::chrono::duration_cast<std::chrono::milliseconds>(kWgQuickTimeout);
}

const std::string kIface(kInterfaceName);

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// wg-quick up/down under the time limit, its output on ours (through the
// console sinks, so that a running checklist shows it above itself). A run that
// outlives the limit is killed with its whole process group (wg-quick
// starts wireguard-go, ip and resolvconf as children).
core::Status wgQuick(const char* verb, const std::string& path) {
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kConsole;
  opts.stderr_mode = core::Output::kConsole;
  const auto limit = wgQuickTimeout();
  opts.timeout = limit;
  auto r = runProgram("wg-quick", {verb, path}, opts);
  if (!r) {
    if (r.error().Is(core::kErrTimeout)) {
      return core::Fail(core::Error::WrapAs(fmt::format("timed out after {}", core::FormatDuration(limit)), r.error()));
    }
    return core::Fail(r.error());
  }
  if (!r->Ok()) return core::Fail(exitError(*r));
  return {};
}

}  // namespace

void SetWgQuickTimeoutForTesting(std::chrono::milliseconds limit) {
  std::lock_guard lock(g_timeout_mu);
  g_timeout_override = limit;
}

core::Status Manager::Start(const std::string& config_text, const std::string& connection_id,
                            const std::function<void()>& stale_gone) {
  std::lock_guard lock(mu_);
  if (running_) return core::Fail("tunnel already running");

  if (tunnelInterfaceExists()) {
    core::Errf("Cleaning up stale interface {}...\n", kIface);
    const std::string old = runtimePath(kConfigFile);
    bool down_ok = false;
    if (fileExists(old)) down_ok = runQuiet("wg-quick", {"down", old}).has_value();
    if (!down_ok && tunnelInterfaceExists()) (void)runQuiet("ip", {"link", "delete", kIface});
    if (stale_gone && !tunnelInterfaceExists()) stale_gone();
  }

  if (auto st = ensureRuntimeDir(); !st) return core::Fail(core::Error::Wrap("create config dir", st.error()));
  const std::string path = runtimePath(kConfigFile);
  if (auto st = core::WriteFileAtomic(path, config_text, 0600); !st) {
    return core::Fail(core::Error::Wrap("write config", st.error()));
  }
  config_path_ = path;

  auto fail = [&](std::string_view context, core::Error cause) -> core::Status {
    (void)::unlink(path.c_str());
    config_path_.clear();
    return core::Fail(core::Error::Wrap(context, std::move(cause)));
  };
  if (auto v = validateBinary("wg-quick"); !v) return fail("wg-quick validation", v.error());
  // wg-quick puts its policy rules in front of the rules it finds, the
  // split-tunnel rule included: that one steps aside and comes back in
  // front of them (also on a rehandshake, which enables nothing again).
  const bool split_rule = holdSplitRule();
  auto up = wgQuick("up", path);
  if (split_rule) restoreSplitRule();
  if (!up) return fail("wg-quick up", up.error());

  // Neither key stays on disk while the tunnel runs; wg-quick down needs
  // only the interface name and the addresses, which stay.
  (void)core::WriteFileAtomic(path, redactKeys(config_text), 0600);

  connection_id_ = connection_id;
  running_ = true;
  const auto now = std::chrono::system_clock::now();
  (void)saveState(connectionState{.config_path = path,
                                  .connection_id = connection_id,
                                  .interface = kIface,
                                  .connected_at = now,
                                  .pid = static_cast<int64_t>(::getpid())});
  // The record names the tunnel with its post-quantum mark: a record that
  // named the interface alone would read as a classical tunnel until the
  // session's own fields follow, after the split tunnel and the DNS table.
  const bool pq = hasPresharedKey(config_text);
  UpdatePublicStatus([&](PublicStatus& s) {
    s.interface = kIface;
    s.connected_at = now;
    s.pq = pq;
  });
  rememberTunnelIndex();
  return {};
}

core::Status Manager::Stop() {
  std::lock_guard lock(mu_);
  std::string path;
  if (running_) {
    path = config_path_;
  } else {
    auto state = loadState();
    if (!state || state->config_path.empty()) return {};
    path = state->config_path;
  }

  std::optional<core::Error> failure;
  if (auto st = wgQuick("down", path); !st) failure = st.error();

  if (tunnelInterfaceExists()) {
    auto del = runQuiet("ip", {"link", "delete", kIface});
    if (del && !failure) {
      failure = core::Errorf(
          "wg-quick down left {} up; force-removed the interface directly (kill-switch routes from PostDown may "
          "be stale)",
          kIface);
    } else if (!del && tunnelInterfaceExists()) {
      // A tunnel that is still there after both attempts is not stopped,
      // whatever wg-quick said. (A delete that failed because the interface
      // went away meanwhile leaves nothing to report.)
      core::Error left =
          core::Error::WrapAs(fmt::format("{} still present after a forced delete: {}", kIface, del.error().Message()),
                              core::Join({kErrStillUp, del.error()}));
      failure = failure ? core::Join({*failure, left}) : left;
      // Still up: nothing of its record goes, or the next disconnect would
      // find nothing and report success over a live tunnel.
      return core::Fail(core::Error::Wrap("wg-quick down", *failure));
    }
  }

  (void)::unlink(path.c_str());
  running_ = false;
  config_path_.clear();
  connection_id_.clear();
  clearState();
  UpdatePublicStatus([](PublicStatus& s) {
    s.interface.clear();
    s.connected_at.reset();
  });

  if (failure) return core::Fail(core::Error::Wrap("wg-quick down", *failure));
  return {};
}

bool Manager::IsRunning() {
  std::lock_guard lock(mu_);
  if (running_) return true;
  auto state = loadState();
  return state.has_value() && !isStateStale(state);
}

std::string Manager::ConnectionID() {
  std::lock_guard lock(mu_);
  if (!connection_id_.empty()) return connection_id_;
  return LoadPersistedConnectionID();
}

core::Result<StatusInfo> Manager::ParsedStatus() {
  auto state = loadState();
  if (!running_ && !state) return core::Fail("tunnel not running");

  core::RunOptions opts;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram("wg", {"show", kIface}, opts);
  // The output is never put into an error or a log line.
  if (!r) return core::Fail(core::Error::Wrap("wg show", r.error()));
  if (!r->Ok()) return core::Fail(core::Error::Wrap("wg show", exitError(*r)));

  StatusInfo info;
  if (state) {
    info.ConnectedAt = state->connected_at;
    if (!state->config_path.empty()) {
      if (auto text = core::ReadFileNoFollow(state->config_path, 1 << 20)) {
        info.MultiHop = text->find("-hop:") != std::string::npos;
      }
    }
  }
  parseWgShow(r->out, info);
  info.TunnelIP = interfaceAddress();
  return info;
}

}  // namespace veltra::tunnel
