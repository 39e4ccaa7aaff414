/*
 * Lets the threads of a running connection coordinate through small flags, each kept under a
 * mutex. A recovery claims the session with beginRecovery and gives it back with endRecovery;
 * after shutdown, later claims fail. DoneSignal latches shut and releases its waiters, including
 * one that starts waiting afterwards. SwitchListener turns SIGUSR1 into a flag that its own thread
 * waits on, so switches run there, one at a time.
 */
#include "session.h"

#include <signal.h>

#include <filesystem>

#include "core/console.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state.h"
#include "ui/color.h"
#include "ui/notify/notify.h"

namespace veltra::cmd {

std::string VpnSession::currentConnID() {
  std::lock_guard lock(mu);
  return connID;
}

bool VpnSession::beginRecovery() {
  std::lock_guard lock(mu);
  if (closed || recovering) return false;
  recovering = true;
  return true;
}

void VpnSession::endRecovery() {
  std::lock_guard lock(mu);
  recovering = false;
}

void VpnSession::shutdown() {
  std::lock_guard lock(mu);
  closed = true;
}

bool DoneSignal::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  closed_ = true;
  cv_.notify_all();
  return true;
}

bool DoneSignal::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

void DoneSignal::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_; });
}

void requestDisconnect(DoneSignal& done, const std::string& reason) {
  core::Errf("\n{} {}\n", ui::Colored(ui::Warning, "Disconnecting:"), reason);
  notifyDesktop("critical", "VPN disconnecting", reason);
  done.Close();
}

SwitchListener::SwitchListener(SwitchTo switch_to) : switch_to_(std::move(switch_to)) {
  sub_ = core::Subscribe({SIGUSR1}, [this](int) {
    std::lock_guard lock(mu_);
    pending_ = true;
    cv_.notify_all();
  });
  // The hub has kept SIGUSR1 harmless since the first instruction of main,
  // so a request that came before this subscription only left its file.
  std::error_code ec;
  if (std::filesystem::exists(tunnel::runtimePath(tunnel::kSwitchRequestFile), ec)) pending_ = true;
  thread_ = std::thread([this] { Run(); });
}

SwitchListener::~SwitchListener() { Stop(); }

void SwitchListener::Stop() {
  // The subscription goes first so that no new signal is taken up, then the flag wakes Run. The
  // lock is dropped before the join because Run needs it to see stop_.
  sub_.Reset();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  // A Stop called from inside switch_to_ runs on the listener's own thread, which cannot join
  // itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SwitchListener::Run() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      // Cleared before the request is taken, so a signal that arrives during the switch sets it
      // again and causes another pass.
      pending_ = false;
    }
    if (!switch_to_) {
      core::Warn("server switch: switching the server of a running tunnel is not available in this build");
      continue;
    }
    const std::string target = tunnel::TakeSwitchRequest();
    if (target.empty()) continue;
    switch_to_(target);
  }
}

void notifyDesktop(const std::string& urgency, const std::string& title, const std::string& body) {
  notify::Send(urgency, title, body);
}

}  // namespace veltra::cmd
