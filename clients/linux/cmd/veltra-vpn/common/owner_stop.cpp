#include "veltra-vpn/common/owner_stop.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "tunnel/connect_lock.h"

namespace veltra::cmd {
namespace {

// The owner, signalled through a pidfd where the kernel has them, so that a
// process that took over its pid after it ended is never hit.
class ownerProcess {
 public:
  explicit ownerProcess(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

  bool Signal(int sig) const {
    if (pidfd_) return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) == 0;
    return ::kill(pid_, sig) == 0;
  }

  // Gone, or a zombie that only waits for its parent to collect it.
  bool Gone() const {
    if (!Signal(0)) return true;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
  }

  bool WaitGone(int checks) const {
    for (int i = 0; i < checks; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (Gone()) return true;
    }
    return false;
  }

 private:
  pid_t pid_;
  core::Fd pidfd_;
};

}  // namespace

OwnerStop stopOwner(bool kill_after_wait) {
  const pid_t pid = tunnel::OwnerPID();
  if (pid <= 0 || pid == ::getpid()) return OwnerStop::kNone;
  const ownerProcess owner(pid);
  if (!owner.Signal(SIGTERM)) return OwnerStop::kNone;
  if (owner.WaitGone(200)) return OwnerStop::kGone;
  if (!kill_after_wait) return OwnerStop::kStillRunning;
  // SIGKILL cannot be caught; the process is gone as soon as the kernel has
  // torn it down, which takes well under the 5 s given here.
  if (owner.Signal(SIGKILL) && owner.WaitGone(50)) return OwnerStop::kKilled;
  return owner.Gone() ? OwnerStop::kKilled : OwnerStop::kStillRunning;
}

}  // namespace veltra::cmd
